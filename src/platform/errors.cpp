/*
 * Translates errno values to Windows codes, keeps one last code per thread and turns codes into
 * message text. After a failed system call the translation picks a code from errno, and that code
 * is both stored for the calling thread and returned. The text lookup takes its code as an
 * argument and neither reads nor changes the stored one.
 */
#include "platform/errors.h"

#include <cerrno>
#include <unordered_map>

namespace platform {
namespace {
thread_local WinError t_last_error = 0;
}

WinError ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // Several errno values share one code here, so the errno cannot be recovered from the result.
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENODEV:
    case ENXIO:
#ifdef ESTALE  // not in the Windows C runtime
    case ESTALE:
#endif
      return ERROR_NOT_READY;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    // On Linux EAGAIN has the same value, so it lands here too and a case of its own would not
    // compile.
    case EWOULDBLOCK: return ERROR_LOCK_VIOLATION;
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
#ifdef EDQUOT  // not in the Windows C runtime
    case EDQUOT:
#endif
      return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO:
    default: return ERROR_IO_DEVICE;
  }
}

WinError GetLastError() { return t_last_error; }
void SetLastError(WinError code) { t_last_error = code; }
WinError SetLastErrorFromErrno() {
  // Later calls may overwrite errno, so this must run right after the failed one; an errno of 0
  // stores ERROR_SUCCESS.
  WinError code = ErrorFromErrno(errno);
  t_last_error = code;
  return code;
}

}  // namespace platform

std::u16string ErrorText(WinError code) {
  // Built once on the first call, which C++ makes thread-safe, and only read afterwards, so
  // lookups need no lock. Entries carry no line end because it is appended on return.
  static const std::unordered_map<WinError, std::u16string> kTexts = {
      {0, u"操作成功完成。"},
      {2, u"系统找不到指定的文件。"},
      {3, u"系统找不到指定的路径。"},
      {4, u"系统无法打开文件。"},
      {5, u"拒绝访问。"},
      {6, u"句柄无效。"},
      {8, u"存储空间不足，无法处理此命令。"},
      {13, u"数据无效。"},
      {15, u"系统找不到指定的驱动器。"},
      {17, u"系统无法将文件移到不同的驱动器。"},
      {19, u"介质受写入保护。"},
      {21, u"设备未就绪。"},
      {29, u"系统无法写入指定的设备。"},
      {30, u"系统无法从指定的设备上读取。"},
      {32, u"另一个程序正在使用此文件，进程无法访问。"},
      {33, u"另一个程序已锁定文件的一部分，进程无法访问。"},
      {38, u"已到文件结尾。"},
      {39, u"磁盘已满。"},
      {50, u"不支持该请求。"},
      {53, u"找不到网络路径。"},
      {59, u"出现了意外的网络错误。"},
      {64, u"指定的网络名不再可用。"},
      {67, u"找不到网络名。"},
      {80, u"文件存在。"},
      {87, u"参数错误。"},
      {112, u"磁盘空间不足。"},
      {123, u"文件名、目录名或卷标语法不正确。"},
      {126, u"找不到指定的模块。"},
      {127, u"找不到指定的程序。"},
      {145, u"目录不是空的。"},
      {161, u"指定的路径无效。"},
      {183, u"当文件已存在时，无法创建该文件。"},
      {193, u"不是有效的应用程序。"},
      {206, u"文件名或扩展名太长。"},
      {223, u"文件大小超出允许的限度，无法保存。"},
      {266, u"无法使用复制功能。"},
      {267, u"目录名称无效。"},
      {995, u"由于线程退出或应用程序请求，已中止 I/O 操作。"},
      {997, u"重叠 I/O 操作在进行中。"},
      {1117, u"由于 I/O 设备错误，无法运行此项请求。"},
      {1167, u"设备没有连接。"},
      {1223, u"操作已被用户取消。"},
      {1231, u"不能访问网络位置。"},
      {1314, u"客户端没有所需的特权。"},
      {1392, u"文件或目录损坏且无法读取。"},
      {1450, u"系统资源不足，无法完成请求的服务。"},
      {1920, u"系统无法访问此文件。"},
      {1921, u"无法解析文件名。"},
  };
  auto it = kTexts.find(code);
  if (it != kTexts.end()) return it->second + u"\r\n";
  // A failure text never ends with an empty reason: a code without a text of its own is
  // named by its number.
  std::u16string number;
  // Digits come out lowest first, so each goes in at the front: 1224 grows as 4, 24, 224, 1224.
  // The empty test forces at least one digit.
  for (WinError rest = code; number.empty() || rest != 0; rest /= 10)
    number.insert(number.begin(), static_cast<char16_t>(u'0' + rest % 10));
  return u"未知错误(代码 " + number + u")。\r\n";
}
