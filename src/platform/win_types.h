// Windows values the engine works with: error codes, attribute bits, open flags and file
// times. On Linux the platform layer carries them out over POSIX and defines them here; on
// Windows they are the system's.
#pragma once

#include <cstdint>

using WinError = uint32_t;
// Windows file time: 100-ns intervals since 1601-01-01 00:00 UTC.
using FileTime = uint64_t;

#ifdef _WIN32
// On Windows the system's own headers define every value below (as macros), and other
// headers (spdlog's among them) include them anyway: the engine uses the system's.
#include "platform/win32/win.h"
#ifndef ERROR_FILE_CORRUPT
#define ERROR_FILE_CORRUPT 1392L
#endif
#else
// Error codes (the subset the engine meets).
inline constexpr WinError ERROR_SUCCESS = 0;
inline constexpr WinError ERROR_FILE_NOT_FOUND = 2;
inline constexpr WinError ERROR_PATH_NOT_FOUND = 3;
inline constexpr WinError ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr WinError ERROR_ACCESS_DENIED = 5;
inline constexpr WinError ERROR_INVALID_HANDLE = 6;
inline constexpr WinError ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr WinError ERROR_INVALID_DATA = 13;
inline constexpr WinError ERROR_INVALID_DRIVE = 15;
inline constexpr WinError ERROR_NOT_SAME_DEVICE = 17;
inline constexpr WinError ERROR_WRITE_PROTECT = 19;
inline constexpr WinError ERROR_NOT_READY = 21;
inline constexpr WinError ERROR_WRITE_FAULT = 29;
inline constexpr WinError ERROR_READ_FAULT = 30;
inline constexpr WinError ERROR_SHARING_VIOLATION = 32;
inline constexpr WinError ERROR_LOCK_VIOLATION = 33;
inline constexpr WinError ERROR_HANDLE_EOF = 38;
inline constexpr WinError ERROR_HANDLE_DISK_FULL = 39;
inline constexpr WinError ERROR_NOT_SUPPORTED = 50;
inline constexpr WinError ERROR_FILE_EXISTS = 80;
inline constexpr WinError ERROR_INVALID_PARAMETER = 87;
inline constexpr WinError ERROR_DISK_FULL = 112;
inline constexpr WinError ERROR_INVALID_NAME = 123;
inline constexpr WinError ERROR_MOD_NOT_FOUND = 126;
inline constexpr WinError ERROR_PROC_NOT_FOUND = 127;
inline constexpr WinError ERROR_DIR_NOT_EMPTY = 145;
inline constexpr WinError ERROR_BAD_PATHNAME = 161;
inline constexpr WinError ERROR_ALREADY_EXISTS = 183;
inline constexpr WinError ERROR_BAD_EXE_FORMAT = 193;
inline constexpr WinError ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr WinError ERROR_FILE_TOO_LARGE = 223;
inline constexpr WinError ERROR_CANNOT_COPY = 266;
inline constexpr WinError ERROR_DIRECTORY = 267;
inline constexpr WinError ERROR_OPERATION_ABORTED = 995;
inline constexpr WinError ERROR_IO_PENDING = 997;
inline constexpr WinError ERROR_IO_DEVICE = 1117;
inline constexpr WinError ERROR_CANCELLED = 1223;
inline constexpr WinError ERROR_FILE_CORRUPT = 1392;
inline constexpr WinError ERROR_CANT_RESOLVE_FILENAME = 1921;

// Attribute bits.
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr uint32_t FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Access rights, share modes, dispositions and flags of FileHandle::Open.
inline constexpr uint32_t GENERIC_READ = 0x80000000;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr uint32_t FILE_WRITE_ATTRIBUTES = 0x100;
inline constexpr uint32_t FILE_SHARE_READ = 0x1;
inline constexpr uint32_t FILE_SHARE_WRITE = 0x2;
inline constexpr uint32_t FILE_SHARE_DELETE = 0x4;
inline constexpr uint32_t CREATE_NEW = 1;
inline constexpr uint32_t CREATE_ALWAYS = 2;
inline constexpr uint32_t OPEN_EXISTING = 3;
inline constexpr uint32_t OPEN_ALWAYS = 4;
inline constexpr uint32_t TRUNCATE_EXISTING = 5;
inline constexpr uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;

#endif  // _WIN32

// Seconds between 1601-01-01 and 1970-01-01, in file-time units.
inline constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
