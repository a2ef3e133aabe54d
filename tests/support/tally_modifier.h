// A modifier for tests whose contexts keep local data: a list of ints and a list of floats per context,
// saved in two chunks of their own. It changes nothing it modifies. TallyData counts its live instances so
// that tests can tell whether a load freed what it made.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sdk/object.h"
#include "sdk/scenefile.h"
#include "support/scene_objects.h"

namespace testobjects {

inline constexpr Class_ID kTallyClassID(0x7A11E001, 0x00000001);
inline constexpr USHORT kTallyIntsChunk = 0x0200;
inline constexpr USHORT kTallyFloatsChunk = 0x0201;

class TallyData : public LocalModData {
  public:
    TallyData() { ++live; }
    TallyData(std::vector<int> i, std::vector<float> f) : ints(std::move(i)), floats(std::move(f)) { ++live; }
    TallyData(const TallyData& o) : LocalModData(), ints(o.ints), floats(o.floats) { ++live; }
    TallyData& operator=(const TallyData&) = delete;
    ~TallyData() override { --live; }
    LocalModData* Clone() override { return new TallyData(*this); }

    std::vector<int> ints;
    std::vector<float> floats;
    static inline int live = 0;
};

class TallyMod : public Modifier {
  public:
    Class_ID ClassID() override { return kTallyClassID; }
    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    Class_ID InputType() override { return triObjectClassID; }
    void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}
    int NumRefs() override { return 0; }
    RefTargetHandle GetReference(int) override { return NULL; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }

    // The ints chunk, then the floats chunk: a u32 count and the values.
    IOResult SaveLocalData(ISave* isave, LocalModData* ld) override {
        auto* d = dynamic_cast<TallyData*>(ld);
        if (!d) return IO_ERROR;
        if (Put(isave, kTallyIntsChunk, d->ints) != IO_OK) return IO_ERROR;
        return Put(isave, kTallyFloatsChunk, d->floats);
    }
    // Both chunks, in order; a count must match the chunk's length.
    IOResult LoadLocalData(ILoad* iload, LocalModData** pld) override {
        auto* d = new TallyData;
        if (Get(iload, kTallyIntsChunk, d->ints) != IO_OK ||
            Get(iload, kTallyFloatsChunk, d->floats) != IO_OK || iload->OpenChunk() != IO_END) {
            delete d;
            return IO_ERROR;
        }
        *pld = d;
        return IO_OK;
    }

  protected:
    void SetReference(int, RefTargetHandle) override {}

  private:
    template <class T>
    static IOResult Put(ISave* isave, USHORT id, const std::vector<T>& values) {
        isave->BeginChunk(id);
        const auto n = static_cast<std::uint32_t>(values.size());
        ULONG written = 0;
        IOResult r = isave->Write(&n, sizeof n, &written);
        if (r == IO_OK && n > 0) r = isave->Write(values.data(), static_cast<ULONG>(n * sizeof(T)), &written);
        isave->EndChunk();
        return r;
    }
    template <class T>
    static IOResult Get(ILoad* iload, USHORT id, std::vector<T>& values) {
        if (iload->OpenChunk() != IO_OK || iload->CurChunkID() != id) return IO_ERROR;
        std::uint32_t n = 0;
        ULONG got = 0;
        if (iload->Read(&n, sizeof n, &got) != IO_OK) return IO_ERROR;
        if (iload->CurChunkLength() != sizeof n + std::uint64_t{n} * sizeof(T)) return IO_ERROR;
        values.resize(n);
        if (n > 0 && iload->Read(values.data(), static_cast<ULONG>(n * sizeof(T)), &got) != IO_OK)
            return IO_ERROR;
        return iload->CloseChunk();
    }
};

inline TestClassDesc tallyDesc(L"Tally", OSM_CLASS_ID, kTallyClassID,
                               [](TestClassDesc*) -> void* { return static_cast<Modifier*>(new TallyMod); });

}  // namespace testobjects
