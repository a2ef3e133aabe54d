#include "sdk/mesh.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <new>
#include <string>

#include "scratch.h"
#include "sdk/ppl.h"

namespace {

using MaxSDK::Util::OutOfRangeException;
using MaxSDK::Util::RunTimeException;

// Resizes one storage vector. Either succeeds or leaves `store` as it was: resize of trivially copyable
// elements has that guarantee, and a fresh array is swapped in only once it exists.
template <class T>
void ResizeStore(std::vector<T>& store, int n, BOOL keep, const wchar_t* call) {
    if (n < 0) throw OutOfRangeException(std::wstring(call) + L": negative count " + std::to_wstring(n));
    const auto count = static_cast<std::size_t>(n);
    if (keep) {
        store.resize(count);
    } else if (count <= store.capacity()) {
        store.assign(count, T{});
    } else {
        std::vector<T> fresh(count);
        store.swap(fresh);
    }
}

// A face index that lies outside the attachment's vertices must not land on a valid vertex of the
// combined mesh; moving it by the same offset keeps it outside, unless it would wrap 32 bits.
DWORD MoveIndex(DWORD index, DWORD offset) {
    const std::uint64_t moved = std::uint64_t(index) + offset;
    return moved > 0xFFFFFFFFu ? DWORD(0xFFFFFFFFu) : DWORD(moved);
}

}  // namespace

// ---- Mesh ------------------------------------------------------------------------------------------
Mesh::Mesh(const Mesh& from) : MaxHeapOperators(), vertStore_(from.vertStore_), faceStore_(from.faceStore_) {
    Sync();
}

Mesh::Mesh(Mesh&& from) noexcept
    : MaxHeapOperators(), vertStore_(std::move(from.vertStore_)), faceStore_(std::move(from.faceStore_)) {
    from.vertStore_.clear();
    from.faceStore_.clear();
    from.Sync();
    Sync();
}

Mesh& Mesh::operator=(const Mesh& from) {
    if (this == &from) return *this;
    std::vector<Point3> v(from.vertStore_);
    std::vector<Face> f(from.faceStore_);
    vertStore_.swap(v);
    faceStore_.swap(f);
    Sync();
    InvalidateTopologyCache();
    InvalidateGeomCache();
    return *this;
}

Mesh& Mesh::operator=(Mesh&& from) noexcept {
    if (this == &from) return *this;
    vertStore_ = std::move(from.vertStore_);
    faceStore_ = std::move(from.faceStore_);
    from.vertStore_.clear();
    from.faceStore_.clear();
    from.Sync();
    Sync();
    InvalidateTopologyCache();
    InvalidateGeomCache();
    return *this;
}

BOOL Mesh::setNumVerts(int n, BOOL keep, BOOL synchSel) {
    (void)synchSel;
    ResizeStore(vertStore_, n, keep, L"Mesh::setNumVerts");
    Sync();
    InvalidateTopologyCache();
    InvalidateGeomCache();
    return TRUE;
}

BOOL Mesh::setNumFaces(int n, BOOL keep, BOOL synchSel) {
    (void)synchSel;
    ResizeStore(faceStore_, n, keep, L"Mesh::setNumFaces");
    Sync();
    InvalidateTopologyCache();
    return TRUE;
}

void Mesh::FreeAll() {
    std::vector<Point3>().swap(vertStore_);
    std::vector<Face>().swap(faceStore_);
    Sync();
    InvalidateTopologyCache();
    InvalidateGeomCache();
}

Box3 Mesh::getBoundingBox(Matrix3* tm) const {
    Box3 box;
    if (tm) {
        for (const Point3& p : vertStore_) box += p * *tm;
    } else {
        for (const Point3& p : vertStore_) box += p;
    }
    return box;
}

// Three passes, each parallel and each free of order effects: mark the used vertices, give them their new
// numbers by a blocked prefix count (copying them to their new places on the way), remap the faces.
void Mesh::DeleteIsoVerts() {
    constexpr std::size_t kBlock = 1 << 15;
    const std::size_t n = vertStore_.size();
    const std::size_t nf = faceStore_.size();
    if (n == 0) return;

    // 1 for a used vertex, then its new number.
    const standin::ScratchArray<DWORD> map(n);
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    concurrency::parallel_for(std::size_t(0), blocks, [&](std::size_t b) {
        std::fill(map.data() + b * kBlock, map.data() + std::min(n, (b + 1) * kBlock), DWORD(0));
    });
    const Face* in = faceStore_.data();
    concurrency::parallel_for(std::size_t(0), nf, [&](std::size_t f) {
        for (DWORD v : in[f].v) {
            if (v >= n) continue;
            std::atomic_ref<DWORD> mark(map[v]);
            if (!mark.load(std::memory_order_relaxed)) mark.store(1, std::memory_order_relaxed);
        }
    });

    std::vector<std::size_t> blockBase(blocks);
    concurrency::parallel_for(std::size_t(0), blocks, [&](std::size_t b) {
        const std::size_t end = std::min(n, (b + 1) * kBlock);
        std::size_t used = 0;
        for (std::size_t v = b * kBlock; v < end; ++v) used += map[v];
        blockBase[b] = used;
    });
    std::size_t kept = 0;
    for (std::size_t& base : blockBase) {
        const std::size_t used = base;
        base = kept;
        kept += used;
    }
    if (kept == n) return;

    std::vector<Point3> keptVerts(kept);  // the last allocation: nothing below can fail
    concurrency::parallel_for(std::size_t(0), blocks, [&](std::size_t b) {
        const std::size_t end = std::min(n, (b + 1) * kBlock);
        std::size_t next = blockBase[b];
        for (std::size_t v = b * kBlock; v < end; ++v) {
            if (!map[v]) continue;
            keptVerts[next] = vertStore_[v];
            map[v] = static_cast<DWORD>(next++);
        }
    });
    Face* out = faceStore_.data();
    concurrency::parallel_for(std::size_t(0), nf, [&](std::size_t f) {
        for (DWORD& v : out[f].v)
            if (v < n) v = map[v];
    });

    vertStore_.swap(keptVerts);
    Sync();
    InvalidateTopologyCache();
    InvalidateGeomCache();
}

// The mesh derives nothing from its vertices or faces yet; normals, bounds and adjacency will be dropped
// here once it keeps them.
void Mesh::InvalidateGeomCache() {}
void Mesh::InvalidateTopologyCache() {}

void Mesh::ThrowBadVertIndex(int i) const {
    throw OutOfRangeException(L"Mesh: vertex index " + std::to_wstring(i) + L" outside a mesh of " +
                              std::to_wstring(vertStore_.size()) + L" vertices");
}

void Mesh::Sync() noexcept {
    numVerts = static_cast<int>(vertStore_.size());
    numFaces = static_cast<int>(faceStore_.size());
    verts = vertStore_.empty() ? nullptr : vertStore_.data();
    faces = faceStore_.empty() ? nullptr : faceStore_.data();
}

// ---- MeshDelta -------------------------------------------------------------------------------------
void MeshDelta::InitToMesh(const Mesh& m) {
    ClearAllOps();
    inVerts_ = m.getNumVerts();
    inFaces_ = m.getNumFaces();
}

void MeshDelta::ClearAllOps() {
    newVerts_.clear();
    newFaces_.clear();
}

void MeshDelta::AttachMesh(Mesh& m, Mesh& attachment, Matrix3& relativeTransform, int matOffset) {
    const int baseVerts = m.getNumVerts();
    const int baseFaces = m.getNumFaces();
    const std::size_t addVerts = attachment.vertStore_.size();
    const std::size_t addFaces = attachment.faceStore_.size();
    if (std::int64_t(baseVerts) + std::int64_t(addVerts) > INT_MAX ||
        std::int64_t(baseFaces) + std::int64_t(addFaces) > INT_MAX)
        throw std::bad_alloc();

    // Built aside, so that a failure leaves the delta as it was and attachment may be m itself.
    std::vector<Point3> verts;
    verts.reserve(addVerts);
    for (const Point3& p : attachment.vertStore_) verts.push_back(p * relativeTransform);

    std::vector<Face> faces(attachment.faceStore_);
    const DWORD offset = static_cast<DWORD>(baseVerts);
    for (Face& f : faces) {
        for (DWORD& v : f.v) v = MoveIndex(v, offset);
        // Unsigned arithmetic: the 16-bit field wraps, an extreme offset cannot overflow.
        f.setMatID(static_cast<MtlID>(unsigned(f.getMatID()) + static_cast<unsigned>(matOffset)));
    }

    inVerts_ = baseVerts;
    inFaces_ = baseFaces;
    newVerts_.swap(verts);
    newFaces_.swap(faces);
}

void MeshDelta::Apply(Mesh& m) {
    if (m.getNumVerts() != inVerts_ || m.getNumFaces() != inFaces_) {
        throw RunTimeException(L"MeshDelta::Apply: the delta was recorded against a mesh of " +
                               std::to_wstring(inVerts_) + L" vertices and " + std::to_wstring(inFaces_) +
                               L" faces, this mesh has " + std::to_wstring(m.getNumVerts()) +
                               L" vertices and " + std::to_wstring(m.getNumFaces()) + L" faces");
    }
    if (IsEmpty()) return;
    try {
        // Room for both first: once it exists the appends cannot fail.
        m.vertStore_.reserve(static_cast<std::size_t>(outVNum()));
        m.faceStore_.reserve(static_cast<std::size_t>(outFNum()));
    } catch (...) {
        m.Sync();  // a successful first reserve may have moved the vertices
        throw;
    }
    m.vertStore_.insert(m.vertStore_.end(), newVerts_.begin(), newVerts_.end());
    m.faceStore_.insert(m.faceStore_.end(), newFaces_.begin(), newFaces_.end());
    m.Sync();
    m.InvalidateTopologyCache();
    m.InvalidateGeomCache();
}
