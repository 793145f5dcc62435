// Named pipes in message mode: AF_UNIX SOCK_SEQPACKET sockets in "<runtime>/ox-pipe", mode 0600.
//
// A name ("\\.\pipe\<name>", compared without regard to case) has up to max_instances server
// instances across the user's processes (the first live instance's count holds). Each instance is
// a socket of its own, under a short hashed file name, reached through the folder's descriptor
// when the runtime folder's path is too long for a socket address; its server holds a lock on a
// file beside it for as long as it lives, so a server that died leaves nothing that blocks the
// next one. An instance takes one client: listening, it queues one; connected, it takes none until
// DisconnectNamedPipe, so a client goes to an instance with room or fails with ERROR_PIPE_BUSY.
// Peers of another user are refused on both sides (SO_PEERCRED). Clients open the pipe with
// CreateFileA on its name and use ReadFile/WriteFile; a zero-length write sends nothing, since an
// empty message cannot be told from the peer closing.
//
// Overlapped operations (ConnectNamedPipe, ReadFile) that cannot finish at once are completed by
// one thread of the layer, which fills the OVERLAPPED record (Internal: the Win32 error code or
// STATUS_PENDING; InternalHigh: the bytes moved) and sets its event. The record and the buffer must
// stay valid until the operation completes or CancelIo/DisconnectNamedPipe/CloseHandle returns;
// after those return the layer no longer touches them.
#pragma once

#include "plat/files.h"
#include "plat/process.h"  // PIPE_WAIT, PIPE_READMODE_*
#include "plat/registry.h"  // ERROR_MORE_DATA
#include "plat/types.h"

#include <string>

inline constexpr DWORD PIPE_ACCESS_INBOUND = 0x1;
inline constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x2;
inline constexpr DWORD PIPE_ACCESS_DUPLEX = 0x3;
inline constexpr DWORD PIPE_TYPE_BYTE = 0x0;
inline constexpr DWORD PIPE_TYPE_MESSAGE = 0x4;
inline constexpr DWORD PIPE_REJECT_REMOTE_CLIENTS = 0x8;
inline constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;

inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_BAD_PIPE = 230;
inline constexpr DWORD ERROR_PIPE_BUSY = 231;
inline constexpr DWORD ERROR_PIPE_NOT_CONNECTED = 233;
inline constexpr DWORD ERROR_PIPE_CONNECTED = 535;
inline constexpr DWORD ERROR_PIPE_LISTENING = 536;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr ULONG_PTR STATUS_PENDING = 0x103;

// Only message mode is served (the type and read-mode bits are accepted as given); max_instances
// is 1..255 (PIPE_UNLIMITED_INSTANCES). A name whose instances are all there fails with
// ERROR_PIPE_BUSY; a bad name with ERROR_INVALID_NAME. Returns INVALID_HANDLE_VALUE on failure.
HANDLE CreateNamedPipeA(LPCSTR name, DWORD open_mode, DWORD pipe_mode, DWORD max_instances, DWORD out_buffer_size,
                        DWORD in_buffer_size, DWORD default_timeout, LPSECURITY_ATTRIBUTES attributes);
// A client already waiting is taken at once and reported as ERROR_PIPE_CONNECTED (FALSE), as is
// calling it while connected; otherwise with an OVERLAPPED record it fails with ERROR_IO_PENDING
// and completes later, without one it blocks.
BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped);
// Drops the connected client (a pending read completes with ERROR_PIPE_NOT_CONNECTED); the
// instance listens again.
BOOL DisconnectNamedPipe(HANDLE pipe);
// Completes every pending operation on the handle with ERROR_OPERATION_ABORTED.
BOOL CancelIo(HANDLE handle);
// ERROR_IO_INCOMPLETE while pending unless wait is set (which waits on the record's event).
BOOL GetOverlappedResult(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);

namespace plat {

// The socket of a pipe name's first instance ("\\.\pipe\<name>"), or empty for a bad name.
std::string named_pipe_path(const char* name);

}  // namespace plat
