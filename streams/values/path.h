// The framework's text type: file paths, class names, extensions and every
// other text a property record carries.
//
// Text is held as wide characters (wchar_t, one element per code point) and
// converted to and from UTF-8 at the edges, independent of the process
// locale; bytes that are not UTF-8 survive the round trip (system/widetext.h).
//
// Path conventions: the folder is the text before the later of the last "/"
// and the last "\"; the extension is the text after the last "." of the file
// name (a "." inside a folder name is never an extension dot); a sequence
// number is the run of digits just before the extension dot, never counting
// the first character of the text (shot_0001.dpx).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class StreamsPath {
public:
    StreamsPath() = default;
    explicit StreamsPath(const char* text);
    StreamsPath(const StreamsPath& other) = default;
    virtual ~StreamsPath() = default;
    StreamsPath& operator=(const StreamsPath& other) = default;

    bool Set(const char* text);
    bool Set(const wchar_t* text);
    bool SetWide(const wchar_t* text);

    bool IsEmpty() const { return m_text.empty(); }
    bool IsSet() const { return !m_text.empty(); }
    size_t GetLength() const { return m_text.size(); }
    const wchar_t* GetWide() const { return m_text.c_str(); }

    // The text as UTF-8 into a buffer of size bytes, terminated. A text that
    // does not fit leaves the buffer empty and answers false.
    bool Get(char* buffer, size_t size) const;
    // As Get. On Windows every "/" becomes "\"; a Linux path is left as it is.
    bool GetWindowsPath(char* buffer, size_t size) const;
    // Upper case without the locale: ASCII, Latin-1, Latin Extended-A, Greek
    // and Cyrillic letters.
    void MakeUpper();
    void Print(bool lineBreak) const;

    bool operator==(const StreamsPath& other) const { return m_text == other.m_text; }
    bool operator==(const char* text) const;
    bool operator!=(const StreamsPath& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }

    bool Contains(const wchar_t* text) const;
    bool Contains(const char* text) const;
    bool ContainsChar(wchar_t c) const;

    void Prepend(const wchar_t* text);
    void Prepend(const char* text);
    void Append(const StreamsPath& other);
    // folder + separator + this; the separator is the one the folder uses
    // ("\" for a folder written on Windows, "/" otherwise) and is left out
    // when the folder already ends in one. An empty folder changes nothing.
    void PrependFolder(const StreamsPath& folder);
    void PrependFolder(const char* folder);
    // Appends the parts to the outputs given (each may be null). The folder
    // goes without its final separator, the extension without its dot.
    void Split(StreamsPath* folder, StreamsPath* name, StreamsPath* extension) const;
    // Leading blanks go, unless the text is nothing but blanks.
    void TrimLeadingSpaces();
    void TruncateAtSpace();

    // Index of the extension dot; false for an empty text or one without.
    static bool FindExtensionDot(const wchar_t* text, size_t* index);
    // The extension; empty when there is none, the dot ends the text, or the
    // extension is kMaxExtension characters or longer (treated as absent).
    // A present extension that does not fit leaves the buffer empty and
    // answers false.
    bool GetExtension(wchar_t* buffer, size_t size) const;
    bool GetExtension(char* buffer, size_t size) const;
    bool GetExtension(StreamsPath* extension) const;
    // Replaces everything after the extension dot, or appends "." and the
    // extension when there is none.
    void SetExtension(const wchar_t* extension);
    void SetExtension(const char* extension);
    // Case-insensitive; a path without extension matches only "".
    bool HasExtension(const char* extension) const;
    bool HasExtension(const StreamsPath& extension) const;
    bool IsSameExtension(const StreamsPath& other) const;

    // False when the text has no extension dot; a dot at index 0 answers
    // true with no digits. More than 18 digits keep counting but no longer
    // add to the number.
    bool GetSequenceNumber(int64_t* number, int* digits) const;
    // Writes number zero-padded to digits digits before the extension (at
    // the end without one), replacing the digits there when replace is set.
    // False, the path unchanged, when digits is above kMaxSequenceDigits or
    // the number is negative or does not fit in its digits: a stepping caller
    // has reached the end of the sequence.
    bool SetSequenceNumber(int digits, int64_t number, bool replace);
    // Renumbers with the same digit count; false when there is no sequence
    // number to step or the new one does not fit.
    bool AddToSequenceNumber(int64_t delta);
    // Removes trailing digits and "_" from the name: C:\media\shot_0009.dpx
    // becomes C:\media\shot.dpx. The folder keeps the separator it was
    // written with.
    void StripSequenceNumber();

    static constexpr size_t kMaxExtension = 4096;
    static constexpr int kMaxSequenceDigits = 11;

private:
    // Index of the extension dot in m_text, or npos.
    size_t ExtensionDot() const;
    // The extension as held, or empty when absent.
    std::wstring Extension() const;
    // The same, where it lies in the text: size receives its length.
    const wchar_t* ExtensionView(size_t* size) const;

    std::wstring m_text;
};
