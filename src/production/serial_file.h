#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvik::production {

// The file of a production run's serial numbers: a small text file holding the next
// number in decimal. Every change is made under an exclusive lock (flock on PATH.lock
// beside it, which is never replaced, so that a process waiting for it locks the file
// that holds the number now; beside the file a link leads to, so that the link and the
// file count as one) and written whole to a new file in the same folder, synced,
// renamed over the old one and the folder synced: a crash or a kill at any moment leaves
// either the old number or the new one, never part of either, and no number is given to
// two chips, whether they are on one port, on many at once or in several tolvik-cli.
//
// Failures throw SetupError with one line that names the file.
class SerialFile {
public:
    // `start`: the number a file that does not exist yet begins with (--serial-start);
    // without it such a file is refused.
    SerialFile(std::string path, std::optional<std::uint64_t> start);

    // Makes the file when it is missing (with `start`), and checks that it holds a number
    // and that its folder takes the new file each change writes. The number it holds.
    std::uint64_t prepare() const;

    // The number prepare() would give, found without changing anything: the file is read
    // and neither made nor locked (every change replaces it whole, so a read sees one
    // number or the other), and its folder is checked for the new file each change writes.
    std::uint64_t peek() const;

    // The next number, taken for good: the file says the one `step` after it from now on.
    std::uint64_t take(std::uint64_t step) const;

    // Gives `number` back when no number was taken after it (the file still says
    // `number` + `step`): the next chip gets it again. False when it could not be.
    bool giveBack(std::uint64_t number, std::uint64_t step) const;

    // The name as given, for messages.
    const std::string& path() const { return m_shown; }

private:
    std::string m_shown;
    std::string m_path;  // the file itself, links followed
    std::optional<std::uint64_t> m_start;
};

}  // namespace tolvik::production
