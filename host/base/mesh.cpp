#include "sdk/mesh.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/parallel_blocks.h"
#include "base/scratch.h"
#include "sdk/ppl.h"

namespace {

using MaxSDK::Util::OutOfRangeException;
using MaxSDK::Util::RunTimeException;

// Arrays from this size on are mapped (a huge page at least), smaller ones stay on the heap.
constexpr std::size_t kMapFrom = std::size_t(1) << 20;

// True when the all-zero bytes of T are its value-initialised state, which fresh mapped pages give.
template <class T>
constexpr bool ZeroIsValueInitialised() {
    const auto bytes = std::bit_cast<std::array<unsigned char, sizeof(T)>>(T{});
    for (unsigned char b : bytes)
        if (b) return false;
    return true;
}

static_assert(sizeof(Point3) == 3 * sizeof(float) && sizeof(Face) == 5 * sizeof(DWORD) &&
                  sizeof(TVFace) == 3 * sizeof(DWORD),
              "no padding, whose bytes the zero check could not see");

template <class T>
bool IsMapped(std::size_t capacity) {
    return capacity * sizeof(T) >= kMapFrom;
}

// A block for at least n > 0 elements; its capacity goes to `capacity`. A mapping (zero bytes throughout)
// from kMapFrom on, otherwise uninitialised heap memory from the global allocator as std::vector uses it.
template <class T>
T* Allocate(std::size_t n, std::size_t& capacity) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "mesh arrays are copied as bytes and never destroyed element by element");
    static_assert(ZeroIsValueInitialised<T>(), "fresh mesh elements are all zero bytes");
    if (n > (SIZE_MAX / 4) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMapFrom) {
        capacity = n;
        return std::allocator<T>().allocate(n);
    }
    const std::size_t length = standin::HugePageRound(bytes);
    T* p = static_cast<T*>(standin::MapPages(length));
    capacity = length / sizeof(T);  // the whole mapping: the rest is free until touched
    return p;
}

template <class T>
void Deallocate(T* p, std::size_t capacity) noexcept {
    if (!p) return;
    if (IsMapped<T>(capacity)) {
        standin::UnmapPages(p, standin::HugePageRound(capacity * sizeof(T)));
    } else {
        std::allocator<T>().deallocate(p, capacity);
    }
}

// A fresh block for at least n elements holding a copy of from[0, count), count <= n. `clean` is where its
// known zero bytes start: past the copy in a mapping, nowhere in heap memory.
template <class T>
struct Block {
    T* data = nullptr;
    std::size_t capacity = 0;
    std::size_t clean = 0;
};

template <class T>
Block<T> CopyToFresh(std::size_t n, const T* from, std::size_t count) {
    Block<T> b;
    b.data = Allocate<T>(n, b.capacity);
    try {
        standin::ParallelCopy(b.data, from, count * sizeof(T));
    } catch (...) {
        Deallocate(b.data, b.capacity);
        throw;
    }
    b.clean = IsMapped<T>(b.capacity) ? count : b.capacity;
    return b;
}

// Resizes one storage array (see Mesh::Store::Resize for the guarantees).
template <class Store>
void ResizeStore(Store& store, int n, BOOL keep, const wchar_t* call) {
    if (n < 0) throw OutOfRangeException(std::wstring(call) + L": negative count " + std::to_wstring(n));
    store.Resize(static_cast<std::size_t>(n), keep != FALSE);
}

// Resizing several arrays all or nothing: MakeRoom gets every array the room it needs first (in place
// when its elements stay, since Reserve keeps them; else in a fresh `aside`), and only when all of them
// have it does Fit size them, which then allocates nothing.
template <class Store>
void MakeRoom(Store& store, std::size_t n, bool keep, Store& aside) {
    if (n <= store.capacity()) return;
    if (keep) {
        store.Reserve(std::max(n, 2 * store.size()));  // growth doubles, as Resize's does
    } else {
        aside.Reserve(n);
    }
}

template <class Store>
void Fit(Store& store, std::size_t n, bool keep, Store& aside) {
    if (aside.capacity() != 0) store.swap(aside);
    store.Resize(n, keep);
}

// A face index that lies outside the attachment's vertices must not land on a valid vertex of the
// combined mesh; moving it by the same offset keeps it outside, unless it would wrap 32 bits.
DWORD MoveIndex(DWORD index, DWORD offset) {
    const std::uint64_t moved = std::uint64_t(index) + offset;
    return moved > 0xFFFFFFFFu ? DWORD(0xFFFFFFFFu) : DWORD(moved);
}

constexpr std::size_t kBlock = 1 << 15;  // elements per task of the element-wise passes

// Calls body(begin, end) for the blocks of [0, n), in parallel.
template <class Body>
void ForBlocks(std::size_t n, const Body& body) {
    concurrency::parallel_for(std::size_t(0), (n + kBlock - 1) / kBlock, [&](std::size_t b) {
        const std::size_t begin = b * kBlock;
        body(begin, std::min(n, begin + kBlock));
    });
}

}  // namespace

// ---- Mesh::Store -------------------------------------------------------------------------------------
// Elements in [clean_, capacity_) are all zero bytes: a mapping's pages nobody has touched, or elements
// zeroed before. Exposing elements (growing the size) zeroes only those below clean_, so a fresh mapping is
// never written here, and clean_ never drops below the size, since exposed elements may be written.
template <class T>
Mesh::Store<T>::Store(const Store& from) {
    if (from.size_ == 0) return;
    const Block<T> b = CopyToFresh(from.size_, from.data_, from.size_);
    data_ = b.data;
    capacity_ = b.capacity;
    size_ = from.size_;
    clean_ = std::max(b.clean, size_);
}

template <class T>
Mesh::Store<T>::Store(Store&& from) noexcept
    : data_(std::exchange(from.data_, nullptr)),
      size_(std::exchange(from.size_, 0)),
      capacity_(std::exchange(from.capacity_, 0)),
      clean_(std::exchange(from.clean_, 0)) {}

template <class T>
Mesh::Store<T>& Mesh::Store<T>::operator=(const Store& from) {
    Store copy(from);
    swap(copy);
    return *this;
}

template <class T>
Mesh::Store<T>& Mesh::Store<T>::operator=(Store&& from) noexcept {
    Store taken(std::move(from));
    swap(taken);
    return *this;
}

template <class T>
Mesh::Store<T>::Store::~Store() {
    Deallocate(data_, capacity_);
}

template <class T>
void Mesh::Store<T>::swap(Store& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(clean_, other.clean_);
}

template <class T>
void Mesh::Store<T>::Resize(std::size_t n, bool keep) {
    const std::size_t kept = keep ? std::min(size_, n) : 0;
    if (n > capacity_) {
        // Growth that keeps the elements doubles at least, as std::vector grows.
        const Block<T> b = CopyToFresh(keep ? std::max(n, 2 * size_) : n, data_, kept);
        Deallocate(data_, capacity_);
        data_ = b.data;
        capacity_ = b.capacity;
        clean_ = b.clean;
    }
    const std::size_t dirtyEnd = std::min(n, clean_);
    if (dirtyEnd > kept) standin::ParallelZero(data_ + kept, (dirtyEnd - kept) * sizeof(T));
    size_ = n;
    clean_ = std::max(clean_, n);
}

template <class T>
void Mesh::Store<T>::Reserve(std::size_t n) {
    if (n <= capacity_) return;
    const Block<T> b = CopyToFresh(n, data_, size_);
    Deallocate(data_, capacity_);
    data_ = b.data;
    capacity_ = b.capacity;
    clean_ = std::max(b.clean, size_);
}

template <class T>
void Mesh::Store<T>::Append(const T* from, std::size_t count) {
    standin::ParallelCopy(data_ + size_, from, count * sizeof(T));
    size_ += count;
    clean_ = std::max(clean_, size_);
}

template <class T>
void Mesh::Store<T>::Release() noexcept {
    Deallocate(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = clean_ = 0;
}

template class Mesh::Store<Point3>;
template class Mesh::Store<Face>;
template class Mesh::Store<TVFace>;

// ---- Mesh ------------------------------------------------------------------------------------------
Mesh::Mesh(const Mesh& from)
    : MaxHeapOperators(), vertStore_(from.vertStore_), faceStore_(from.faceStore_), maps_(from.maps_) {
    RelinkMaps();
}

Mesh::Mesh(Mesh&& from) noexcept
    : MaxHeapOperators(),
      vertStore_(std::move(from.vertStore_)),
      faceStore_(std::move(from.faceStore_)),
      maps_(std::move(from.maps_)) {
    from.maps_.clear();
    from.RelinkMaps();
    RelinkMaps();
}

Mesh::~Mesh() = default;

Mesh& Mesh::operator=(const Mesh& from) {
    if (this == &from) return *this;
    Store<Point3> v(from.vertStore_);
    Store<Face> f(from.faceStore_);
    std::vector<MeshMap> maps(from.maps_);
    vertStore_.swap(v);
    faceStore_.swap(f);
    maps_.swap(maps);
    RelinkMaps();
    InvalidateTopologyCache();
    InvalidateGeomCache();
    return *this;
}

Mesh& Mesh::operator=(Mesh&& from) noexcept {
    if (this == &from) return *this;
    vertStore_ = std::move(from.vertStore_);
    faceStore_ = std::move(from.faceStore_);
    maps_ = std::move(from.maps_);
    from.maps_.clear();
    from.RelinkMaps();
    RelinkMaps();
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
    if (n < 0) throw OutOfRangeException(L"Mesh::setNumFaces: negative count " + std::to_wstring(n));
    const std::size_t count = static_cast<std::size_t>(n);
    const bool k = keep != FALSE;
    Store<Face> asideFaces;
    std::vector<Store<TVFace>> mapFaces(maps_.size());
    try {
        MakeRoom(faceStore_, count, k, asideFaces);
        for (std::size_t c = 0; c < maps_.size(); ++c) {
            if (maps_[c].used_) MakeRoom(maps_[c].faces_, count, k, mapFaces[c]);
        }
    } catch (...) {
        RelinkMaps();  // a reserve in place may have moved elements
        throw;
    }
    Fit(faceStore_, count, k, asideFaces);
    for (std::size_t c = 0; c < maps_.size(); ++c) {
        if (maps_[c].used_) Fit(maps_[c].faces_, count, k, mapFaces[c]);
    }
    RelinkMaps();
    InvalidateTopologyCache();
    return TRUE;
}

void Mesh::FreeAll() {
    vertStore_.Release();
    faceStore_.Release();
    std::vector<MeshMap>().swap(maps_);
    Sync();
    InvalidateTopologyCache();
    InvalidateGeomCache();
}

// ---- map channels ------------------------------------------------------------------------------------
namespace {

const MeshMap& EmptyMap() {
    static const MeshMap empty;
    return empty;
}

void CheckChannel(int mp, int count, const wchar_t* call) {
    if (mp < 0 || mp >= count) {
        throw OutOfRangeException(std::wstring(call) + L": map channel " + std::to_wstring(mp) +
                                  L" outside 0 to " + std::to_wstring(count - 1));
    }
}

}  // namespace

int Mesh::getNumMaps() const {
    return std::max(DEFAULT_MESHMAPS, static_cast<int>(maps_.size()));
}

BOOL Mesh::mapSupport(int mp) const {
    return mp >= 0 && static_cast<std::size_t>(mp) < maps_.size() && maps_[static_cast<std::size_t>(mp)].used_
               ? TRUE
               : FALSE;
}

void Mesh::setMapSupport(int mp, BOOL support) {
    CheckChannel(mp, MAX_MESHMAPS, L"Mesh::setMapSupport");
    if (!support) {
        if (static_cast<std::size_t>(mp) >= maps_.size()) return;
        MeshMap& map = maps_[static_cast<std::size_t>(mp)];
        map.Clear();
        map.used_ = false;
        return;
    }
    if (mapSupport(mp)) return;
    MakeMaps(mp + 1);
    MeshMap& map = maps_[static_cast<std::size_t>(mp)];
    map.faces_.Resize(faceStore_.size(), true);
    map.used_ = true;
    map.Sync();
}

MeshMap& Mesh::Map(int mp) {
    CheckChannel(mp, getNumMaps(), L"Mesh::Map");
    MakeMaps(mp + 1);
    return maps_[static_cast<std::size_t>(mp)];
}

const MeshMap& Mesh::Map(int mp) const {
    CheckChannel(mp, getNumMaps(), L"Mesh::Map");
    return static_cast<std::size_t>(mp) < maps_.size() ? maps_[static_cast<std::size_t>(mp)] : EmptyMap();
}

BOOL Mesh::setNumVertCol(int n, BOOL keep) {
    setMapSupport(0);
    maps_[0].setNumVerts(n, keep);
    return TRUE;
}

BOOL Mesh::setNumVCFaces(int n, BOOL keep) {
    setMapSupport(0);
    maps_[0].setNumFaces(n, keep);
    return TRUE;
}

void Mesh::MakeMaps(int count) {
    const auto wanted = static_cast<std::size_t>(std::max(count, DEFAULT_MESHMAPS));
    if (maps_.size() >= wanted) return;
    maps_.resize(wanted);
    RelinkMaps();
}

void Mesh::RelinkMaps() noexcept {
    for (std::size_t c = 0; c < maps_.size(); ++c) {
        maps_[c].owner_ = c == 0 ? this : nullptr;
        maps_[c].Sync();
    }
    Sync();
}

MeshMap::MeshMap(const MeshMap& from)
    : MaxHeapOperators(), verts_(from.verts_), faces_(from.faces_), used_(from.used_) {
    Sync();
}

MeshMap::MeshMap(MeshMap&& from) noexcept
    : MaxHeapOperators(),
      verts_(std::move(from.verts_)),
      faces_(std::move(from.faces_)),
      used_(std::exchange(from.used_, false)),
      owner_(from.owner_) {
    from.Sync();
    Sync();
}

MeshMap& MeshMap::operator=(const MeshMap& from) {
    if (this == &from) return *this;
    Mesh::Store<UVVert> v(from.verts_);
    Mesh::Store<TVFace> f(from.faces_);
    verts_.swap(v);
    faces_.swap(f);
    used_ = from.used_;
    Sync();
    return *this;
}

MeshMap& MeshMap::operator=(MeshMap&& from) noexcept {
    if (this == &from) return *this;
    verts_ = std::move(from.verts_);
    faces_ = std::move(from.faces_);
    used_ = std::exchange(from.used_, false);
    from.Sync();
    Sync();
    return *this;
}

void MeshMap::setNumVerts(int n, BOOL keep) {
    ResizeStore(verts_, n, keep, L"MeshMap::setNumVerts");
    Sync();
}

void MeshMap::setNumFaces(int n, BOOL keep) {
    ResizeStore(faces_, n, keep, L"MeshMap::setNumFaces");
    Sync();
}

void MeshMap::Clear() {
    verts_.Release();
    faces_.Release();
    Sync();
}

void MeshMap::Sync() noexcept {
    vnum = static_cast<int>(verts_.size());
    fnum = static_cast<int>(faces_.size());
    tv = verts_.empty() ? nullptr : verts_.data();
    tf = faces_.empty() ? nullptr : faces_.data();
    if (owner_) owner_->Sync();
}

namespace {

// The bounds of a run of points, each the first of the strictly smallest (largest) values seen; a NaN
// coordinate never becomes one, and a run without any keeps the infinities it starts with.
struct BoxBounds {
    static constexpr float kInf = std::numeric_limits<float>::infinity();
    float lo[3] = {kInf, kInf, kInf}, hi[3] = {-kInf, -kInf, -kInf};

    void Grow(const Point3& p) { Merge(&p.x, &p.x); }
    void Merge(const float* l, const float* h) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], l[k]);  // keeps lo[k] unless l[k] is strictly smaller
            hi[k] = std::max(hi[k], h[k]);
        }
    }
};

constexpr std::size_t kBoxBlock = std::size_t(1) << 16;

// Bit for bit the box that growing an empty box by each point in turn gives: the first point starts it, and
// each later one moves a bound only where it lies strictly beyond it, so a later NaN coordinate is passed
// over, a NaN in the first point stays, and of equal bounds (-0 and +0) the first seen is kept. Blocks are
// bounded in parallel and merged in order, which gives the same on any number of threads.
template <class Transform>
Box3 PointsBox(const Point3* v, std::size_t n, const Transform& transform) {
    if (n == 0) return Box3();
    std::vector<BoxBounds> blocks((n - 1 + kBoxBlock - 1) / kBoxBlock);
    standin::ForPassBlocks<kBoxBlock>(n - 1, [&](std::size_t begin, std::size_t end) {
        BoxBounds b;
        for (std::size_t i = begin + 1; i <= end; ++i) b.Grow(transform(v[i]));
        blocks[begin / kBoxBlock] = b;
    });
    const Point3 first = transform(v[0]);
    BoxBounds box;
    std::copy(&first.x, &first.x + 3, box.lo);
    std::copy(&first.x, &first.x + 3, box.hi);
    for (const BoxBounds& b : blocks) box.Merge(b.lo, b.hi);
    return Box3(Point3(box.lo[0], box.lo[1], box.lo[2]), Point3(box.hi[0], box.hi[1], box.hi[2]));
}

}  // namespace

Box3 Mesh::getBoundingBox(Matrix3* tm) const {
    const Point3* v = vertStore_.data();
    const std::size_t n = vertStore_.size();
    if (tm) return PointsBox(v, n, [&m = *tm](const Point3& p) { return p * m; });
    return PointsBox(v, n, [](const Point3& p) { return p; });
}

// Three passes, each parallel and each free of order effects: mark the used vertices, give them their new
// numbers by a blocked prefix count (copying them to their new places on the way), remap the faces.
void Mesh::DeleteIsoVerts() {
    const std::size_t n = vertStore_.size();
    const std::size_t nf = faceStore_.size();
    if (n == 0) return;

    // 1 for a used vertex, then its new number.
    const auto map = standin::ScratchArray<DWORD>::Zeroed(n);
    const Face* in = faceStore_.data();
    concurrency::parallel_for(std::size_t(0), nf, [&](std::size_t f) {
        for (DWORD v : in[f].v) {
            if (v >= n) continue;
            std::atomic_ref<DWORD> mark(map[v]);
            if (!mark.load(std::memory_order_relaxed)) mark.store(1, std::memory_order_relaxed);
        }
    });

    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    std::vector<std::size_t> blockBase(blocks);
    ForBlocks(n, [&](std::size_t begin, std::size_t end) {
        std::size_t used = 0;
        for (std::size_t v = begin; v < end; ++v) used += map[v];
        blockBase[begin / kBlock] = used;
    });
    std::size_t kept = 0;
    for (std::size_t& base : blockBase) {
        const std::size_t used = base;
        base = kept;
        kept += used;
    }
    if (kept == n) return;

    Store<Point3> keptVerts;  // the last allocation: nothing below can fail
    keptVerts.Resize(kept, false);
    Point3* out = keptVerts.data();
    const Point3* from = vertStore_.data();
    ForBlocks(n, [&](std::size_t begin, std::size_t end) {
        std::size_t next = blockBase[begin / kBlock];
        for (std::size_t v = begin; v < end; ++v) {
            if (!map[v]) continue;
            out[next] = from[v];
            map[v] = static_cast<DWORD>(next++);
        }
    });
    Face* remapped = faceStore_.data();
    concurrency::parallel_for(std::size_t(0), nf, [&](std::size_t f) {
        for (DWORD& v : remapped[f].v)
            if (v < n) v = map[v];
    });

    vertStore_.swap(keptVerts);
    Sync();
    InvalidateTopologyCache();
    InvalidateGeomCache();
}

void Mesh::FlipNormal(int i) {
    if (static_cast<unsigned>(i) >= faceStore_.size()) {
        throw OutOfRangeException(L"Mesh::FlipNormal: face " + std::to_wstring(i) + L" outside a mesh of " +
                                  std::to_wstring(faceStore_.size()) + L" faces");
    }
    Face& f = faceStore_[static_cast<std::size_t>(i)];
    std::swap(f.v[1], f.v[2]);
    const DWORD a = f.flags & EDGE_A, c = f.flags & EDGE_C;
    f.flags = (f.flags & ~DWORD(EDGE_A | EDGE_C)) | (a << 2) | (c >> 2);
    for (MeshMap& map : maps_) {
        if (map.used_ && static_cast<std::size_t>(i) < map.faces_.size()) {
            TVFace& tf = map.faces_[static_cast<std::size_t>(i)];
            std::swap(tf.t[1], tf.t[2]);
        }
    }
    InvalidateTopologyCache();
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
    const MeshMap& colours = maps_.empty() ? EmptyMap() : maps_[0];
    numCVerts = colours.vnum;
    vertCol = colours.tv;
    vcFace = colours.tf;
}

// ---- MeshDelta -------------------------------------------------------------------------------------
void MeshDelta::InitToMesh(const Mesh& m) {
    ClearAllOps();
    inVerts_ = m.getNumVerts();
    inFaces_ = m.getNumFaces();
}

void MeshDelta::ClearAllOps() {
    newVerts_.Release();
    newFaces_.Release();
    maps_.clear();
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
    Mesh::Store<Point3> verts;
    verts.Resize(addVerts, false);
    Mesh::Store<Face> faces;
    faces.Resize(addFaces, false);

    const Matrix3& tm = relativeTransform;
    const Point3* vin = attachment.vertStore_.data();
    Point3* vout = verts.data();
    ForBlocks(addVerts, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) vout[i] = vin[i] * tm;
    });
    const Face* fin = attachment.faceStore_.data();
    Face* fout = faces.data();
    const DWORD offset = static_cast<DWORD>(baseVerts);
    ForBlocks(addFaces, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            Face f = fin[i];
            for (DWORD& v : f.v) v = MoveIndex(v, offset);
            // Unsigned arithmetic: the 16-bit field wraps, an extreme offset cannot overflow.
            f.setMatID(static_cast<MtlID>(unsigned(f.getMatID()) + static_cast<unsigned>(matOffset)));
            fout[i] = f;
        }
    });

    std::vector<MapAppend> maps;
    const Mesh& base = m;
    const Mesh& att = attachment;
    const int channels = std::max(base.getNumMaps(), att.getNumMaps());
    for (int c = 0; c < channels; ++c) {
        const bool inBase = base.mapSupport(c) != FALSE, inAtt = att.mapSupport(c) != FALSE;
        if (!inBase && !inAtt) continue;
        const MeshMap* bm = inBase ? &base.Map(c) : nullptr;
        const MeshMap* am = inAtt ? &att.Map(c) : nullptr;
        const auto check = [c](const MeshMap* map, std::size_t faceCount, const wchar_t* which) {
            if (!map || map->faces_.size() == faceCount) return;
            throw RunTimeException(L"MeshDelta::AttachMesh: map channel " + std::to_wstring(c) + L" of " +
                                   which + L" has " + std::to_wstring(map->faces_.size()) +
                                   L" map faces for " + std::to_wstring(faceCount) + L" faces");
        };
        check(bm, static_cast<std::size_t>(baseFaces), L"the mesh");
        check(am, addFaces, L"the attachment");
        // A side without the channel maps its faces to a vertex of its own.
        const UVVert filler = c == 0 ? UVVert(1.0f, 1.0f, 1.0f) : UVVert(0.0f, 0.0f, 0.0f);
        const bool baseFiller = !inBase && baseFaces > 0;
        const bool attFiller = !inAtt && addFaces > 0;
        const std::size_t attVerts = am ? am->verts_.size() : (attFiller ? 1 : 0);
        const std::size_t baseMapVerts = bm ? bm->verts_.size() : (baseFiller ? 1 : 0);
        if (baseMapVerts + attVerts > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();

        MapAppend a;
        a.channel = c;
        a.baseUsed = inBase;
        a.baseVerts = bm ? static_cast<int>(bm->verts_.size()) : 0;
        a.baseFaces = baseFaces;
        const std::size_t lead = baseFiller ? 1 : 0;
        a.verts.Resize(lead + attVerts, false);
        if (baseFiller) a.verts[0] = filler;
        if (am) {
            if (attVerts) std::copy(am->verts_.begin(), am->verts_.end(), a.verts.data() + lead);
        } else if (attFiller) {
            a.verts[lead] = filler;
        }
        a.faces.Resize(addFaces, false);
        const DWORD moved = static_cast<DWORD>(baseMapVerts);
        TVFace* tout = a.faces.data();
        if (am) {
            const TVFace* tin = am->faces_.data();
            ForBlocks(addFaces, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                    for (int k = 0; k < 3; ++k) tout[i].t[k] = MoveIndex(tin[i].t[k], moved);
                }
            });
        } else {
            std::fill(tout, tout + addFaces, TVFace(moved, moved, moved));
        }
        maps.push_back(std::move(a));
    }

    inVerts_ = baseVerts;
    inFaces_ = baseFaces;
    newVerts_.swap(verts);
    newFaces_.swap(faces);
    maps_.swap(maps);
}

void MeshDelta::Apply(Mesh& m) {
    if (m.getNumVerts() != inVerts_ || m.getNumFaces() != inFaces_) {
        throw RunTimeException(L"MeshDelta::Apply: the delta was recorded against a mesh of " +
                               std::to_wstring(inVerts_) + L" vertices and " + std::to_wstring(inFaces_) +
                               L" faces, this mesh has " + std::to_wstring(m.getNumVerts()) +
                               L" vertices and " + std::to_wstring(m.getNumFaces()) + L" faces");
    }
    for (const MapAppend& a : maps_) {
        const bool used = m.mapSupport(a.channel) != FALSE;
        const MeshMap& map = std::as_const(m).Map(used ? a.channel : 0);
        if (used != a.baseUsed || (used && (map.vnum != a.baseVerts || map.fnum != a.baseFaces))) {
            throw RunTimeException(L"MeshDelta::Apply: map channel " + std::to_wstring(a.channel) +
                                   L" of the mesh changed since the delta was recorded");
        }
    }
    if (IsEmpty()) return;
    const auto outFaces = static_cast<std::size_t>(outFNum());
    // Channels the mesh gains, built aside.
    std::vector<Mesh::Store<UVVert>> gainedVerts(maps_.size());
    std::vector<Mesh::Store<TVFace>> gainedFaces(maps_.size());
    try {
        // Room for everything first: once it exists the appends cannot fail.
        m.vertStore_.Reserve(static_cast<std::size_t>(outVNum()));
        m.faceStore_.Reserve(outFaces);
        int channels = 0;
        for (std::size_t k = 0; k < maps_.size(); ++k) {
            const MapAppend& a = maps_[k];
            channels = std::max(channels, a.channel + 1);
            if (a.baseUsed) {
                MeshMap& map = m.maps_[static_cast<std::size_t>(a.channel)];
                map.verts_.Reserve(map.verts_.size() + a.verts.size());
                map.faces_.Reserve(outFaces);
            } else {
                gainedVerts[k].Reserve(a.verts.size());
                gainedVerts[k].Append(a.verts.data(), a.verts.size());
                gainedFaces[k].Resize(static_cast<std::size_t>(a.baseFaces), false);  // on the filler
                gainedFaces[k].Reserve(outFaces);
            }
        }
        m.maps_.reserve(static_cast<std::size_t>(std::max(channels, DEFAULT_MESHMAPS)));
    } catch (...) {
        m.RelinkMaps();  // a successful reserve may have moved elements
        throw;
    }
    m.vertStore_.Append(newVerts_.data(), newVerts_.size());
    m.faceStore_.Append(newFaces_.data(), newFaces_.size());
    for (std::size_t k = 0; k < maps_.size(); ++k) {
        const MapAppend& a = maps_[k];
        if (m.maps_.size() <= static_cast<std::size_t>(a.channel))
            m.maps_.resize(static_cast<std::size_t>(a.channel) + 1);  // reserved: cannot fail
        MeshMap& map = m.maps_[static_cast<std::size_t>(a.channel)];
        if (!a.baseUsed) {
            map.verts_.swap(gainedVerts[k]);
            map.faces_.swap(gainedFaces[k]);
            map.used_ = true;
        } else {
            map.verts_.Append(a.verts.data(), a.verts.size());
        }
        map.faces_.Append(a.faces.data(), a.faces.size());
    }
    m.RelinkMaps();
    m.InvalidateTopologyCache();
    m.InvalidateGeomCache();
}
