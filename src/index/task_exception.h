// The exceptions that end a game's sync: a stop (code 3, Cancelled) or a failure with its
// text (code 4, Failed). Their codes equal the states the entry takes.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class TaskException : public std::exception {
 public:
  TaskException(std::u16string text, int32_t result) : message(std::move(text)), code(result) {}
  const char* what() const noexcept override { return "sync task ended"; }

  std::u16string message;
  int32_t code;
};

struct TaskStop : TaskException {
  TaskStop() : TaskException(std::u16string(), 3) {}
};

struct TaskError : TaskException {
  explicit TaskError(std::u16string text) : TaskException(std::move(text), 4) {}
};
