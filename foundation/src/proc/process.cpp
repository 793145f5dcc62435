/*
 * Starts child processes, waits for them and reports their exit codes, and can also open a file
 * through the shell. With a callback, standard output goes through a pipe that is polled while the
 * child runs, and the callback can ask for the child to be ended. The codes -1 for a child that
 * could not be started and -2 for a cancelled one share the range of real exit codes, and
 * check_exit_code turns them into exceptions. Command lines are passed as one string, so arguments
 * are quoted beforehand.
 */
#include "ox/proc/process.h"

#include "ox/console.h"
#include "ox/exception.h"
#include "ox/proc/handle.h"
#include "ox/proc/thread.h"
#include "ox/wapi.h"
#include "plat/win32.h"

#include <cstring>

namespace ox::proc {

// The defaults ignore output and never cancel, so a derived callback overrides only what it needs.
void create_process_callback_t::on_output(const char*, std::size_t) {}

bool create_process_callback_t::cancel_requested() { return false; }

namespace {

constexpr std::size_t chunk_size = 512;
constexpr DWORD poll_interval = 250;

// CreateProcessA takes the command line as a non-const buffer, so it gets a private copy; size + 1
// bytes bring the terminating zero along.
char_array_t writable_copy(const std::string& text) {
  char_array_t copy(text.size() + 2);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

STARTUPINFOA startup_info(WORD show) {
  STARTUPINFOA si{};
  si.cb = 68;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = show;
  return si;
}

int read_exit_code(HANDLE process, const std::string& program) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code))
    throw exception_t("could not read the exit code of " + program + ": " + wapi::last_error_text());
  // The conversion to int turns the unsigned code of a cancelled child back into -2.
  return static_cast<int>(code);
}

// Reads what the pipe holds in chunks; a read that filled the buffer is followed by another.
void drain(HANDLE pipe, create_process_callback_t& callback) {
  // The extra byte leaves room for the terminating zero after a full chunk, so the callback can
  // also use the text as a C string.
  char buffer[chunk_size + 1];
  DWORD count = 0;
  // 1000 waiting bytes arrive as 512 and then 488, and the short read ends the loop. After exactly
  // 512 the next read finds the pipe empty and returns.
  do {
    count = 0;
    if (!ReadFile(pipe, buffer, chunk_size, &count, nullptr) || count == 0) return;
    buffer[count] = '\0';
    callback.on_output(buffer, count);
  } while (count == chunk_size);
}

int run_piped(const std::string& program, char_array_t& command, create_process_callback_t& callback) {
  HANDLE read_end = nullptr, write_end = nullptr;
  // TRUE makes the pipe handles inheritable, without which the child could not write to its end.
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) {
    ox::console << "create_process: no pipe for the output of " << program << ": " << wapi::last_error_text()
                << std::endl;
    return -1;
  }
  handle_t reader(read_end);
  handle_t writer(write_end);
  // With PIPE_NOWAIT a read from an empty pipe fails at once. A blocking read would hold up the
  // loop below while the child is silent, and cancelling with it.
  DWORD mode = PIPE_READMODE_MESSAGE | PIPE_NOWAIT;
  if (!SetNamedPipeHandleState(read_end, &mode, nullptr, nullptr)) {
    ox::console << "create_process: cannot set the output pipe of " << program << ": " << wapi::last_error_text()
                << std::endl;
    return -1;
  }

  STARTUPINFOA si = startup_info(SW_MINIMIZE);
  // This flag makes all three standard handles count, so input and error are filled with the
  // parent's own and only output goes to the pipe.
  si.dwFlags |= STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessA(program.c_str(), command.get(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &si, &pi);
  writer.assign(nullptr);  // only the child writes from here on
  if (!started) return -1;
  handle_t process(pi.hProcess);
  handle_t thread(pi.hThread);

  // Set when the child's main thread has ended, but the loop body still finishes, so output
  // written since the previous round is drained before leaving.
  bool last = false;
  while (!last) {
    // The thread comes first because the wait reports the lowest signalled index; its end is then
    // noticed even when the pipe handle is signalled too.
    const HANDLE handles[2] = {thread.get(), reader.get()};
    // The timeout of 250 ms lets cancel_requested be asked regularly even if the child writes
    // nothing.
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, poll_interval);
    if (result == WAIT_OBJECT_0) {
      last = true;
    } else if (result != WAIT_OBJECT_0 + 1 && result != WAIT_TIMEOUT) {
      throw ox::exception_t("unexpected result from WaitForMultipleObjects");
    }
    drain(reader.get(), callback);
    // Ending the process does not leave the loop; the thread handle becomes signalled and a later
    // round ends it.
    if (callback.cancel_requested()) TerminateProcess(process.get(), static_cast<UINT>(-2));
  }
  WaitForSingleObject(thread.get(), INFINITE);
  return read_exit_code(process.get(), program);
}

}  // namespace

// Blocks until the child's main thread ends. Without a callback no pipe is made and the child
// inherits no handles.
int create_process(const std::string& program, const std::string& command_line, create_process_callback_t* callback) {
  char_array_t command = writable_copy(command_line);
  if (callback) return run_piped(program, command, *callback);

  STARTUPINFOA si = startup_info(SW_MINIMIZE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(program.c_str(), command.get(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi))
    return -1;
  handle_t process(pi.hProcess);
  handle_t thread(pi.hThread);
  WaitForSingleObject(thread.get(), INFINITE);
  return read_exit_code(process.get(), program);
}

int run_in_console(const std::string& program, const std::string& command_line, bool wait) {
  char_array_t command = writable_copy(command_line);
  STARTUPINFOA si = startup_info(SW_SHOWNORMAL);
  // Uses the part after the last separator, C:\bin\tool.exe giving tool.exe, or the whole name if
  // there is none. The string has to live until CreateProcessA returns, since lpTitle points into
  // it.
  std::string title = program.substr(program.find_last_of("\\/") == std::string::npos ? 0 : program.find_last_of("\\/") + 1);
  si.lpTitle = title.data();
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(program.c_str(), command.get(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si,
                      &pi))
    return -1;
  handle_t process(pi.hProcess);
  handle_t thread(pi.hThread);
  // The result says only whether the program started: it is 0 even after waiting, whatever the
  // child's exit code was.
  if (wait) WaitForSingleObject(process.get(), INFINITE);
  return 0;
}

// Only 0 and 100 return, as true and false; every other code throws. The codes -1 and -2 are the
// ones create_process gives for a failed start and a cancelled run.
bool check_exit_code(int exit_code) {
  switch (exit_code) {
    case 0: return true;
    case 100: return false;
    case 1: throw ox::exception_t("killed from task manager");
    case 5: throw ox::exception_t("general protection fault");
    case 101: throw ox::exception_t("compiler fatal error");
    case -1: throw ox::exception_t("could not start process");
    case -2: throw ox::exception_t("canceled by user");
    default: throw ox::exception_t("Error code: " + std::to_string(exit_code));
  }
}

namespace {

const char* shell_error_text(INT_PTR result) {
  switch (result) {
    case 0: return "The operating system is out of memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied access to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .exe file is invalid (non-Win32\xEF\xBF\xBD .exe or error in .exe image).";
    case 26: return "A sharing violation occurred.";
    case 27: return "The file name association is incomplete or invalid.";
    case 28: return "The DDE transaction could not be completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30: return "The DDE transaction could not be completed because other DDE transactions were being processed.";
    case 31:
      return "There is no application associated with the given file name extension. This error will also be "
             "returned if you attempt to print a file that is not printable.";
    case 32: return "The specified dynamic-link library was not found.";
    default: return "Unlisted error.";
  }
}

}  // namespace

void shell_execute(const std::string& operation, const std::string& file, const std::string& parameters) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteA(nullptr, operation.c_str(), file.c_str(), parameters.c_str(), nullptr, SW_SHOW));
  // ShellExecuteA returns a value above 32 on success and an error code otherwise, which is why
  // its handle-typed result is compared as a number.
  if (result <= 32) throw ox::exception_t(std::string(shell_error_text(result)));
}

std::string quote_argument(const std::string& argument) {
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++slashes;
    } else if (c == '"') {
      out.append(slashes + 1, '\\');  // the backslashes before it doubled, and one for the quote
      slashes = 0;
    } else {
      slashes = 0;
    }
    out += c;
  }
  out.append(slashes, '\\');  // trailing backslashes doubled so they do not escape the closing quote
  out += "\" ";
  return out;
}

}  // namespace ox::proc
