// An earlier file of a book that a placement replaces, kept whole until the
// download that replaced it has ended, under a name of this service's own
// beside it ("." + name + ".kept-" + six letters or digits): a second hard
// link of the same file, so no data is copied and the path never names less
// than a whole file; where the file system has no hard links (a FAT card),
// or no more for this file, the file itself is renamed to the kept name, so
// that keeping it takes no room either, and the path names nothing until the
// new file is renamed over it. An ERROR ending puts the kept file back over
// the path; any other ending discards it.
//
// All the kept names of one download end in the same six characters, and
// while the download may still replace or put back files, a mark named
// after them lies in the book's base folder (PlacementMark). A start that
// finds the mark puts every kept file with those characters back: the
// placement had not finished, and the book is its earlier copy again. A kept
// file without a mark belongs to a placement that had finished and is
// removed, unless its path names nothing (then it is the only copy, and goes
// back).
// Each operation works on the named files only; none throws. Any thread.
#ifndef PNCDM_KEPTCOPY_H
#define PNCDM_KEPTCOPY_H

#include <mutex>
#include <string>

namespace pncdm {

struct KeptCopy {
    std::string path;    // where the earlier file was, and its replacement is
    std::string kept;    // the earlier file's name of its own
    bool moved = false;  // renamed there: `path` named nothing until replaced
    // Set for the earlier book file under another name than the new one's
    // (a book whose extension changed): that new file, which named nothing
    // before and goes when this one is put back. Empty for every other file.
    std::string replacedBy;

    // What a kept name holds between the file's own name and the six
    // characters that make it unique.
    static const char kMarker[];
    // The length of those characters.
    static constexpr std::size_t kTailLength = 6;

    // Six letters or digits, drawn at random: the end of every kept name of
    // one download.
    static std::string NewTail();

    enum class Outcome {
        Kept,     // `copy` names the earlier file's new name
        Already,  // this download kept the file at `path` before: what is
                  // there now is its own, and needs no keeping
        Failed,   // nothing made (no room for a name): do not replace the file
    };
    // Links the file (or link) at `path` to "." + its name + kMarker + `tail`
    // in the same folder, or renames it there where links are refused, and
    // fills `copy`. Failed, with errno set and logged, when neither works.
    static Outcome Make(const std::string& path, const std::string& tail, KeptCopy& copy);

    // Removes `replacedBy` (when set) and renames the kept file over `path`,
    // so the earlier file is there again, the kept name gone and no other
    // name of the book left. False (logged) when that fails: the kept name
    // stays. The caller flushes the folder.
    bool PutBack() const;

    // Removes the kept name; the file at `path` stays. True also when the
    // kept name is already gone; false (logged) when it cannot be removed.
    bool Discard() const;

    // For a keep whose replacement then failed: the earlier file is at
    // `path` again, under its own name only.
    bool Undo() const;

    // What the record of a new name holds between the name and the six
    // characters of its download.
    static const char kNewNameMarker[];
    // The record that `path`, which named nothing before, is the book file's
    // new name, or a file placed or a folder made where nothing stood (a
    // start removes such a folder only when empty), in the download whose
    // kept names end in `tail`: "." + its name + kNewNameMarker + `tail`
    // beside it. Made (empty, flushed with its folder) before the book's
    // earlier file is set aside under another name, or the new file comes,
    // so that a start after a kill knows the new name from the book's
    // earlier ones: with the download's mark it removes the new name,
    // without it keeps the new name (and drops the earlier file).
    static std::string NewNameRecord(const std::string& path, const std::string& tail);
    // Makes that record. False (logged, errno set) when it cannot be made
    // or flushed: nothing may then be set aside.
    static bool RecordNewName(const std::string& path, const std::string& tail);
};

// The mark of a download whose placement has not finished: "." + book key +
// kMarker + the tail of its kept names, in the book's base folder, made and
// flushed (with its folder) before the first file is kept and removed once
// the download's files are settled, new or put back. Shared by every
// placement run of one download; thread-safe.
class PlacementMark {
public:
    static const char kMarker[];

    explicit PlacementMark(std::string bookKey);
    // What the marks of the book `bookKey` begin with ("." + key +
    // kMarker); empty for a key that is not a safe file name, whose marks
    // take a name shared with other such books.
    static std::string NamePrefix(const std::string& bookKey);
    PlacementMark(const PlacementMark&) = delete;
    PlacementMark& operator=(const PlacementMark&) = delete;

    // The end of every kept name of this download.
    const std::string& Tail() const { return tail_; }

    // Makes the mark in `folder` unless it is there already. False (logged)
    // when it cannot be made or flushed: no file may then be kept.
    bool Set(const std::string& folder);

    // Removes the mark, when made, and flushes its folder: from here the
    // files in place are the ones a start keeps. False (logged) on failure.
    bool Clear();

    // True while the mark is made and not cleared.
    bool IsSet() const;

private:
    const std::string bookKey_;
    const std::string tail_;
    mutable std::mutex mutex_;
    std::string path_;  // empty while no mark is made
};

}  // namespace pncdm

#endif  // PNCDM_KEPTCOPY_H
