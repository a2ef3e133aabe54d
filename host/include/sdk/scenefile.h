// Scene-file streams: a plug-in saves and loads its data as nested chunks through these interfaces.
#pragma once

#include "containers.h"
#include "platform.h"

enum IOResult { IO_OK = 0, IO_END = 1, IO_ERROR = 2 };

// Writes chunks. A chunk holds either data (Write and the string writers) or sub-chunks (BeginChunk inside
// it), never both. Misuse (EndChunk without an open chunk, mixing data and sub-chunks, writing outside
// any chunk) throws std::logic_error, since it is a fault of the caller, not of the file.
class ISave {
  public:
    virtual ~ISave() = default;
    virtual void BeginChunk(USHORT id) = 0;
    virtual void EndChunk() = 0;
    // Number of chunks open at this point (0 outside any chunk).
    virtual int CurChunkDepth() = 0;
    // Appends nbytes from buf to the open data chunk; *nwrit (when given) receives the count written.
    virtual IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) = 0;
    // Appends a string to the open data chunk. IO_ERROR for text that cannot be stored (a wide string
    // holding a code point outside Unicode or a lone surrogate, or a string beyond the size limit).
    virtual IOResult WriteWString(const MCHAR* str) = 0;
    virtual IOResult WriteCString(const char* str) = 0;
};

// Reads chunks. OpenChunk enters the next chunk at the current level (IO_END when there is none);
// CloseChunk leaves it, skipping whatever was not read. Read never goes past the open chunk's payload:
// asking for more is IO_ERROR and reads nothing. After any IO_ERROR the stream stays failed: every later
// call returns IO_ERROR (OpenChunk too), so a reader that ignores results still stops, and the host
// refuses the file.
class ILoad {
  public:
    virtual ~ILoad() = default;
    virtual IOResult OpenChunk() = 0;
    // Id and payload length (in bytes) of the open chunk; 0 and 0 outside any chunk.
    virtual USHORT CurChunkID() = 0;
    virtual ULONGLONG CurChunkLength() = 0;
    virtual IOResult CloseChunk() = 0;
    virtual int CurChunkDepth() = 0;
    // Reads exactly nbytes into buf; *nread (when given) receives the count read (0 on IO_ERROR).
    virtual IOResult Read(void* buf, ULONG nbytes, ULONG* nread) = 0;
    // Read the next string of the open data chunk. The pointer forms point into storage the loader owns,
    // valid until the next string read or the loader's end.
    virtual IOResult ReadWStringChunk(MCHAR*& buf) = 0;
    virtual IOResult ReadWStringChunk(MSTR& str) = 0;
    virtual IOResult ReadCStringChunk(char*& buf) = 0;
};
