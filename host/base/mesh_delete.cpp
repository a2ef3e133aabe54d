// Deleting faces and vertices by bit sets (sdk/mesh.h): single passes that compact in place, so the order
// of what stays never changes.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "sdk/mesh.h"

namespace {

// Bit i of `set`, with bits past its size clear.
class Bits {
  public:
    Bits(const BitArray& set, std::size_t n)
        : set_(set), size_(std::min(n, static_cast<std::size_t>(std::max(set.GetSize(), 0)))) {}
    bool operator[](std::size_t i) const { return i < size_ && set_[static_cast<int>(i)]; }

  private:
    const BitArray& set_;
    std::size_t size_;
};

// The supported channels whose map faces run alongside the mesh's `numFaces` faces.
std::vector<MeshMap*> FaceAlignedMaps(Mesh& m, int numFaces) {
    std::vector<MeshMap*> maps;
    for (int mp = 0; mp < m.getNumMaps(); ++mp) {
        if (m.mapSupport(mp) && m.Map(mp).fnum == numFaces) maps.push_back(&m.Map(mp));
    }
    return maps;
}

// Moves face `from` of every channel to `to`.
void MoveMapFace(const std::vector<MeshMap*>& maps, std::size_t from, std::size_t to) {
    for (MeshMap* map : maps) map->tf[to] = map->tf[from];
}

}  // namespace

void Mesh::DeleteFaceSet(BitArray set, BitArray* isoVert) {
    const std::size_t nf = faceStore_.size();
    const std::size_t nv = vertStore_.size();
    const Bits removed(set, nf);
    // Per vertex, with isoVert: bit 0 when a removed face uses it, bit 1 when a remaining one does.
    std::vector<unsigned char> use(isoVert ? nv : 0, 0);
    const std::vector<MeshMap*> maps = FaceAlignedMaps(*this, static_cast<int>(nf));

    Face* face = faceStore_.data();
    std::size_t kept = 0;
    for (std::size_t f = 0; f < nf; ++f) {
        const bool gone = removed[f];
        if (isoVert) {
            for (DWORD v : face[f].v)
                if (v < nv) use[v] |= gone ? 1 : 2;
        }
        if (gone) continue;
        if (kept != f) {
            face[kept] = face[f];
            MoveMapFace(maps, f, kept);
        }
        ++kept;
    }
    if (kept != nf) {
        // Shrinking keeps the storage: nothing below can fail.
        faceStore_.Resize(kept, true);
        for (MeshMap* map : maps) map->setNumFaces(static_cast<int>(kept), TRUE);
        Sync();
        InvalidateTopologyCache();
    }
    if (isoVert) {
        isoVert->SetSize(static_cast<int>(nv));
        for (std::size_t v = 0; v < nv; ++v)
            if (use[v] == 1) isoVert->Set(static_cast<int>(v));
    }
}

void Mesh::DeleteVertSet(BitArray set) {
    const std::size_t nv = vertStore_.size();
    const std::size_t nf = faceStore_.size();
    const Bits removed(set, nv);
    constexpr DWORD kGone = 0xFFFFFFFFu;

    // New numbers of the vertices that stay, which move down to them.
    std::vector<DWORD> renumber(nv);
    Point3* point = vertStore_.data();
    std::size_t keptVerts = 0;
    for (std::size_t v = 0; v < nv; ++v) {
        if (removed[v]) {
            renumber[v] = kGone;
            continue;
        }
        point[keptVerts] = point[v];
        renumber[v] = static_cast<DWORD>(keptVerts++);
    }
    if (keptVerts == nv) return;

    const std::vector<MeshMap*> maps = FaceAlignedMaps(*this, static_cast<int>(nf));
    Face* face = faceStore_.data();
    std::size_t keptFaces = 0;
    for (std::size_t f = 0; f < nf; ++f) {
        Face moved = face[f];
        bool gone = false;
        for (DWORD& v : moved.v) {
            if (v >= nv) continue;
            gone = gone || renumber[v] == kGone;
            v = renumber[v];
        }
        if (gone) continue;
        face[keptFaces] = moved;
        if (keptFaces != f) MoveMapFace(maps, f, keptFaces);
        ++keptFaces;
    }

    // Shrinking keeps the storage: nothing below can fail.
    vertStore_.Resize(keptVerts, true);
    faceStore_.Resize(keptFaces, true);
    for (MeshMap* map : maps) map->setNumFaces(static_cast<int>(keptFaces), TRUE);
    Sync();
    InvalidateTopologyCache();
    InvalidateGeomCache();
}
