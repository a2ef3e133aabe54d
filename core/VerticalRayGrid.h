// Vertical-line queries against a triangle mesh: which faces lie over or under a point (x, y), and at
// what heights. A uniform square grid of res x res cells over the mesh's slightly enlarged XY box lists,
// per cell, the faces a query point falling into that cell can hit; a query tests only its own cell.
//
// Use: construct, Init and Build (either order), BinFaces, then any number of queries (concurrently from
// any number of threads), then destruction. The grid keeps what it needs of the mesh and never refers
// to it again.
//
// Conventions shared by the queries:
// - The stored normal of a face (P0, P1, P2) is the unit vector of (P0 - P1) x (P2 - P1): the negated
//   ordinary normal, so an upward-facing face has a stored normal with negative z. A face of zero area
//   stores the zero vector; faces whose stored normal has z = 0 (vertical or degenerate) are never hit.
// - A face covers p when p's barycentric weights in the XY projection are each at least -2^-23; only x
//   and y take part, so a face covers p whether it lies above or below p.
// - The plane height h of a face at p is its plane's height at (p.x, p.y) measured from p.z (positive
//   above p); the plane's absolute height there is p.z + h.
// - The cell of p is column trunc((p.x - pmin.x) / cellWidth), row trunc((p.y - pmin.y) / cellHeight),
//   truncated toward zero. A point whose column or row lies outside 0 ... res - 1, or whose cell holds no
//   list, finds nothing.
//
// Storage: per face one cache line with everything a query needs (the coverage test's constants, the
// stored normal, P0's height) and its XY extent, computed once in Build; the cells are one compressed
// array (per cell a range of face indices, ascending). A cell "holds a list" when some face's XY extent,
// widened by one cell below, two cells above and a 0.0001 tolerance, touches it. Of the faces so listed
// only those a query landing in the cell can hit are kept for testing: never faces that no query can
// hit (stored normal z of 0), nor faces whose covered area, bounded with the rounding of the coverage
// test taken into account, cannot reach a point of that cell. Results are identical to testing every
// listed face.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/RawVector.h"
#include "sdk/containers.h"
#include "sdk/geom.h"
#include "sdk/mesh.h"

class VerticalRayGrid {
  public:
    // Cells per side, at most kMaxRes so that res x res fits a signed 32-bit count.
    static constexpr int kMaxRes = 46340;

    int res = 0;
    Box3 bounds;  // all vertices of the mesh, enlarged by Build
    float cellWidth = 0.0f;
    float cellHeight = 0.0f;
    float invCellWidth = 0.0f;
    float invCellHeight = 0.0f;
    int cellCount = 0;  // res x res

    VerticalRayGrid() = default;
    ~VerticalRayGrid();
    VerticalRayGrid(const VerticalRayGrid&) = delete;
    VerticalRayGrid& operator=(const VerticalRayGrid&) = delete;

    // Sets res and makes res x res empty cells. Throws std::invalid_argument for res below 1 and
    // std::bad_alloc above kMaxRes (the cell count would not fit 32 bits).
    void Init(int cellsPerSide);
    // Takes the mesh's faces with their stored normals (in a parallel loop) and sets `bounds` to the box
    // of all its vertices, enlarged on every side by 0.001 x its diagonal (0.001 when that is below the
    // smallest normal float). A face index outside the vertices throws
    // MaxSDK::Util::TabOutOfRangeException.
    void Build(const Mesh& mesh);
    // Sets the cell sizes from `bounds` and res, and lists every face in the cells its XY extent
    // touches (see above). Throws std::bad_alloc when the lists would pass 2^31 - 1 entries in all.
    void BinFaces();

    // True when at least one face covers (p.x, p.y); t = the largest plane height over those faces.
    // When p's cell holds no list, t is left unchanged; when it does but no face covers p, t = -999999.
    bool HighestHit(const Point3& p, float& t) const;
    // Appends (p.x, p.y, p.z + h) for every upward-facing face covering (p.x, p.y), in face order.
    // Throws std::bad_alloc when `hits` cannot grow (2^31 - 1 entries).
    void CollectUpwardHits(const Point3& p, Tab<Point3>& hits) const;
    // Lowers p.z onto the lowest face plane strictly below p, if any; otherwise p is unchanged.
    void DropToSurface(Point3& p) const;

    // Deletes every cell list; the cells stay, empty.
    void Clear();

    // For inspection: the faces taken by Build and their stored normals (an index outside them throws
    // MaxSDK::Util::TabOutOfRangeException); whether cell (ix, iy) holds a list, and the faces kept for
    // testing in it, ascending (cells outside the grid hold nothing).
    int FaceCount() const { return faceCount_; }
    Point3 FaceNormal(int f) const;
    bool CellHoldsList(int ix, int iy) const;
    std::span<const std::uint32_t> CellFaces(int ix, int iy) const;

  private:
    // One face, one cache line.
    struct alignas(64) FaceRecord {
        float x0, y0;    // P0
        float e1x, e1y;  // P1 - P0
        float e2x, e2y;  // P2 - P0
        float invD;      // 1 / ((P2.y - P0.y)(P1.x - P0.x) - (P2.x - P0.x)(P1.y - P0.y))
        float nz;        // stored normal
        float nx, ny;
        float z0;                      // P0.z
        float minX, maxX, minY, maxY;  // XY extent of the three vertices
    };

    // Bit 31 of a cell's start: the cell holds a list. The low bits: offset of its first face.
    static constexpr std::uint32_t kHoldsList = 0x80000000u;
    static constexpr std::uint32_t kOffsetMask = 0x7FFFFFFFu;

    // The faces of p's cell in [begin, end); false when p finds no cell or the cell holds no list.
    bool FindCell(const Point3& p, std::uint32_t& begin, std::uint32_t& end) const;
    // Calls fn(face, height) for every face of p's cell whose triangle covers p in XY, in list order, with
    // the height of its plane above p; false when p finds no list.
    template <class Fn>
    bool ForEachCoveringFace(const Point3& p, Fn&& fn) const;
    // Zeroes the cell starts in parallel (fresh pages are costly to touch from one thread).
    void ZeroCells();
    // The body of BinFaces once the cell sizes are set, on empty cells.
    void ListFaces();

    // Huge-page blocks when large (RawArray): their pages are first touched by parallel loops, where
    // 4 KiB faults would cost about as much as the work.
    RawArray<std::uint32_t> cellStart_;  // cellCount + 1 entries once Init ran
    RawArray<std::uint32_t> cellFaces_;  // every cell's kept faces, cell after cell
    RawArray<FaceRecord> faces_;
    int faceCount_ = 0;
};
