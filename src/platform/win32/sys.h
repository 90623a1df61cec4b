// The single entry point of the Win32 back end: every system call of the engine that
// touches a file, a folder or a volume goes through one of these, each the Win32 call of
// the same name with the same result and last error. Before the call, an installed fault
// hook (platform/fault_hook.h) may fail it: the errno value it returns becomes the
// matching Windows code (ErrorFromErrno) as the thread's last error, and the call returns
// its failure value. The hook sees the path as UTF-8 with '/' separators (as the POSIX
// back end shows it, so that one fault plan serves both) and a handle as its number.
#pragma once

#include <functional>

#include "platform/win32/win.h"

namespace platform::sys {

HANDLE CreateFileW(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags);
// An entry opened only to read its information (link count, identity, size on disk), with
// FILE_READ_ATTRIBUTES and full sharing: the Win32 part of what lstat is on Linux, so the
// hook sees it as a Stat, not an Open.
HANDLE OpenForInformation(const std::wstring& path, DWORD flags);
BOOL CloseHandle(HANDLE h);
BOOL ReadFile(HANDLE h, void* buffer, DWORD length, DWORD* done, OVERLAPPED* at);
BOOL WriteFile(HANDLE h, const void* buffer, DWORD length, DWORD* done, OVERLAPPED* at);
BOOL SetFileSize(HANDLE h, uint64_t size);
BOOL GetFileInformationByHandle(HANDLE h, BY_HANDLE_FILE_INFORMATION* info);
// GetFileInformationByHandleEx for FileStandardInfo (size, space, link count).
BOOL GetFileStandardInfo(HANDLE h, FILE_STANDARD_INFO* info);
// GetFileInformationByHandleEx for FileAttributeTagInfo (attributes and reparse tag).
BOOL GetFileAttributeTagInfo(HANDLE h, FILE_ATTRIBUTE_TAG_INFO* info);
// GetFileInformationByHandleEx for FileBasicInfo (times and attributes; the Stat fault
// point), and SetFileInformationByHandle for the same (the Chmod fault point).
BOOL GetFileBasicInfo(HANDLE h, FILE_BASIC_INFO* info);
BOOL SetFileBasicInfo(HANDLE h, const FILE_BASIC_INFO& info);
BOOL GetFileAttributesExW(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA* data);
BOOL FlushFileBuffers(HANDLE h);
BOOL MoveFileExW(const std::wstring& from, const std::wstring& to, DWORD flags);
BOOL DeleteFileW(const std::wstring& path);
BOOL RemoveDirectoryW(const std::wstring& path);
BOOL CreateDirectoryW(const std::wstring& path);
BOOL SetFileAttributesW(const std::wstring& path, DWORD attributes);
BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* access,
                 const FILETIME* write);
BOOL GetDiskFreeSpaceExW(const std::wstring& root, ULARGE_INTEGER* available,
                         ULARGE_INTEGER* total, ULARGE_INTEGER* free);
HANDLE FindFirstFileW(const std::wstring& folder, WIN32_FIND_DATAW* data);  // folder\*
// Every entry of the folder `folder` ("." and ".." too) with its size, space, times and
// attributes, read through one handle of the folder a buffer of entries at a time
// (GetFileInformationByHandleEx, FileFullDirectoryInfo): `each` is called for each. 0, or
// the code of the failed open or read (the ListDir fault point).
DWORD ListFolderEntries(const std::wstring& folder,
                        const std::function<void(const FILE_FULL_DIR_INFO&)>& each);
// The folder lock's named mutex, created or opened (the Lock fault point).
HANDLE CreateMutexW(const std::wstring& name);

}  // namespace platform::sys
