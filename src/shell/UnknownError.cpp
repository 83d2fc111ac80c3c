#include "shell/UnknownError.h"

#include "base/RuntimeError.h"
#include "log/Log.h"
#include "log/Logger.h"

#include <exception>
#include <new>
#include <optional>

namespace UnknownError {
namespace {

constexpr const char16_t* Prefix = u"Error desconocido en ";
// The source named for faults of the program itself, which carry no source of their own.
constexpr const char16_t* ProgramSource = u"ServicioFenquilTarvel";

std::optional<Text> CurrentErrorDetail() {
  try {
    throw;
  } catch (const RuntimeError& error) {
    return ErrorDetail(error);
  } catch (const std::bad_alloc&) {
    return ErrorDetail(RuntimeError(ErrorNumber::OutOfMemory, ProgramSource,
                                    StandardDescription(ErrorNumber::OutOfMemory)));
  } catch (const std::exception& error) {
    // A fault of the program itself rather than of the data: it has no error number.
    return ErrorDetail(RuntimeError(0, ProgramSource, FromUtf8(error.what())));
  } catch (...) {
    return std::nullopt;
  }
}

} // namespace

std::vector<Text> Lines(const Text& place) {
  std::vector<Text> lines{Prefix + place};
  if (auto detail = CurrentErrorDetail()) {
    lines.push_back(std::move(*detail));
  }
  return lines;
}

std::vector<Text> Log(const Text& place) noexcept {
  std::vector<Text> lines;
  try {
    lines = Lines(place);
  } catch (...) {
    // Not even the lines could be made (memory is gone): the fixed line is all there is.
    ::Log::WriteLogOrReport(Prefix + place);
    return {};
  }
  for (const Text& line : lines) {
    ::Log::WriteLogOrReport(line);
  }
  return lines;
}

std::vector<Text> LogInFolder(const Text& folder, const Text& place) noexcept {
  // The error being reported stays the one Lines reads: a failure caught in here is over
  // by the time they are made.
  std::optional<::Log::Logger> log;
  try {
    log.emplace(folder);
  } catch (...) {
    // Not even the log object could be made: standard error is all there is.
  }
  std::optional<::Log::ProgramLogScope> programLog;
  if (log) {
    programLog.emplace(*log);
  }
  return Log(place);
}

} // namespace UnknownError
