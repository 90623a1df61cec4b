// CPlexorApp: the program's start-up and shut-down around the main window.
//
// One object exists, built during static initialisation; its constructor installs the
// crash dump filter, so that a crash before InitInstance still leaves a dump.
// InitInstance runs start-up, the modal main window and shut-down on the main thread and
// always returns false: the window's modal loop is the process's only event loop and the
// process ends when it returns.
#pragma once

#include <memory>

#include <QTranslator>

class QApplication;

class CPlexorApp {
 public:
  CPlexorApp();
  ~CPlexorApp();
  CPlexorApp(const CPlexorApp&) = delete;
  CPlexorApp& operator=(const CPlexorApp&) = delete;

  // In order: the Qt application object (kept if one exists already), the drive table
  // from "--drive X=DIR" options or PLEXOR_DRIVES (a bad mapping: a warning box in
  // Chinese under the window's title, quoting the value, then false), the organisation
  // key "vrt.plexor", the single-instance marker "wfe.deploy" (another instance holds it:
  // that instance is asked to bring its window to the front, then false), the crash dump
  // filter again, logging ("-log=LEVEL"), the start-up log line, a reference on the index
  // library (it does not load: an error box, then false), the main window run modally
  // (a later start's request brings it to the front), the reference given back, the
  // window destroyed, the marker released. `argc` and `argv` must outlive the call.
  bool InitInstance(int& argc, char** argv);
  // The process's exit code; 0.
  int ExitInstance();

 private:
  std::unique_ptr<QApplication> m_ownApplication;  // null when the caller made one
  QTranslator m_translator;                        // Qt's texts in Chinese
};
