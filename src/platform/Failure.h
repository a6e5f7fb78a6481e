#pragma once
// What went wrong, as a kind that callers branch on, with the file it concerns, the other file
// or the line involved and the system's own words for the cause. Core rooms report failures
// this way and never as finished sentences; failureText() words them for every front end.
#include <QString>

#include <utility>
#include <variant>

enum class FailureKind {
    Missing,         // no such file
    ListedMissing,   // a part the checksum file lists is not there; other: the checksum file
    Exists,          // something is at the name already; the caller may ask to replace it
    ReadOnly,        // the file has no write permission
    InUse,           // another program of this kind holds the file
    NoSpace,         // the disk or the user's quota is full
    NotOrdinary,     // a folder, a pipe, a device or a socket
    Hidden,          // a hidden file, which the program leaves alone
    Empty,           // a file with no content where content is needed
    WrongPassword,   // the file carries another password's digest
    NotEncoded,      // decoding a file without the signature
    AlreadyEncoded,  // encoding a file that carries the signature
    RefusedName,     // a name a join script cannot hold
    InvalidValue,    // a size or count that gives no usable split
    TooManyParts,    // a source that would need more parts than a join can take
    SameFile,        // a part that is the file itself, or a link to it; other: that file
    PartMissing,     // a part in the middle is gone; other: the highest part, which proves it
    Unfinished,      // a split of this name was cut off before it ended
    SplitUnderWay,   // another run is splitting into the same names right now
    TooLarge,        // a file far larger than any of its kind can be
    UnknownParts,    // files named like parts that no split of this program is known to have made
    Interrupted,     // the user stopped the run
    DamagedSize,     // a part whose length is not the one a split gives it
    DamagedChecksum, // a part whose SHA-256 differs from the one its checksum file lists
    NotListed,       // a part beyond the checksum file's list; other: the checksum file
    NotOfSplit,      // a part above the last of its split's join script; words: the part count
    NoChecksumLine,  // a line of the checksum file that is no checksum line of the parts; line
    AgeHeader,       // an age header that does not parse, or that no encoder writes; words
    AgeVersion,      // an age file of a version other than v1
    AgeWorkFactor,   // an age file asking for more scrypt work than age allows
    AgeForKey,       // an age file encoded for an age key, not for a password
    Damaged,         // encoded content whose tags do not check or that is cut short; words
    Io,              // any other failure of the system
};

// What the program was doing when it failed; messages say "while reading" and so on.
// Creating: a new file beside the one named; Measuring: finding the file's length; Reserving:
// room on the disk for what is to be written.
enum class FailureStep {
    None,
    Opening,
    Creating,
    Measuring,
    Reserving,
    Reading,
    Writing,
    Removing,
    Flushing
};

struct Failure {
    FailureKind kind = FailureKind::Io;
    FailureStep step = FailureStep::None;
    QString file;  // as the caller named it
    QString words; // the system's words for code, or a short detail; may be empty
    int code = 0;  // the system's error code (errno, or GetLastError on Windows); 0: none
    QString other; // the other file involved: the highest part there, the checksum file
    int line = 0;  // the line of a list that failed, from 1; 0: none

    static Failure of(FailureKind kind, const QString& file, const QString& words = {},
                      FailureStep step = FailureStep::None)
    {
        Failure f;
        f.kind = kind;
        f.step = step;
        f.file = file;
        f.words = words;
        return f;
    }
    Failure& during(FailureStep s)
    {
        step = s;
        return *this;
    }
    Failure& on(const QString& f)
    {
        file = f;
        return *this;
    }
    Failure& with(const QString& otherFile)
    {
        other = otherFile;
        return *this;
    }
    Failure& atLine(int n)
    {
        line = n;
        return *this;
    }
    bool is(FailureKind k) const { return kind == k; }
};

// A value or the failure that kept it from being made. Its names follow std::expected, which
// C++20 lacks, so that moving to it later is a rename.
template <typename T> class [[nodiscard]] Outcome
{
public:
    Outcome(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }
    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    const Failure& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Failure> m_state;
};

// The outcome of a step that makes no value.
struct Nothing {
};
using Status = Outcome<Nothing>;
inline Status ok()
{
    return Nothing{};
}
