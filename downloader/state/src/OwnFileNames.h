// The names this service gives its own passing files, told by their whole
// form, so that a reader's file (a book whose title begins with a dot among
// them) is never taken for one:
//   "<id>.temp_content" and "<id>.temp_content.partial": a transfer's file;
//   "." + a file's name + marker + six letters or digits, beside that file:
//   the copy a move across file systems writes (".moving-"), the earlier
//   file a placement keeps (".kept-"), the record of a new name (".new-"),
//   and "." + a book key + ".placing-" + six: a placement's mark.
// Pure; any thread.
#ifndef PNCDM_OWNFILENAMES_H
#define PNCDM_OWNFILENAMES_H

#include <cstddef>
#include <string>

namespace pncdm {

// The marker of a copy across file systems.
inline constexpr char kMovingMarker[] = ".moving-";
// How many letters or digits end the names with a marker (mkstemp's six).
inline constexpr std::size_t kOwnTailLength = 6;

// True when `name` ends in kOwnTailLength letters or digits, right after
// its first `prefixLength` characters.
bool EndsWithOwnTail(const std::string& name, std::size_t prefixLength);

// "<id>.temp_content" or "<id>.temp_content.partial".
bool IsTransferFileName(const std::string& name);

// "." + a name of one character or more + `marker` + the six characters.
bool IsOwnNameBeside(const std::string& name, const char* marker);

// Any of the forms above: a name no book file takes.
bool IsOwnFileName(const std::string& name);

}  // namespace pncdm

#endif  // PNCDM_OWNFILENAMES_H
