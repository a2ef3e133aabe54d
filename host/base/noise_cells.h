// The runtime's view of the cellular noise, for checks against a brute-force search.
#pragma once

#include "sdk/geom.h"

namespace standin {

struct CellFeature {
    Point3 pos;  // the cell's feature point, inside the cell [ix, ix + 1) x ...
    int id;      // the id FractalCellFunction reports for it
};

// The feature point of unit cell (ix, iy, iz).
CellFeature CellFeatureAt(int ix, int iy, int iz);

}  // namespace standin
