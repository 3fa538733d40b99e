// The descriptive texts of a media file, carried by value inside media
// descriptions: seven narrow-character items, indexes 0 to 6. Item 1 is the
// author, item 2 the rights notice; the others are carried and copied
// (3 comment, 4 reel, 5 take, 6 scene where a file format knows them).
#pragma once

#include <cstddef>
#include <string>

class StreamsMetadata {
public:
    static constexpr int kItemCount = 7;
    static constexpr int kAuthor = 1;
    static constexpr int kCopyright = 2;
    static constexpr int kComment = 3;
    static constexpr int kReel = 4;
    static constexpr int kTake = 5;
    static constexpr int kScene = 6;

    StreamsMetadata() = default;
    StreamsMetadata(const StreamsMetadata& other) = default;
    virtual ~StreamsMetadata() = default;
    StreamsMetadata& operator=(const StreamsMetadata& other) = default;

    bool operator==(const StreamsMetadata& other) const;
    bool operator!=(const StreamsMetadata& other) const { return !(*this == other); }

    // Replaces item i; a null text empties it. False, nothing changed, for an
    // index outside 0 to 6.
    bool SetText(const char* text, int i);
    // Item i into a buffer of size bytes: the text, terminated, the rest of
    // the buffer zero-filled. A text that does not fit leaves its first
    // size - 1 characters, terminated, and answers false; so does an index
    // outside 0 to 6 (the buffer is then made empty).
    bool GetText(char* buffer, size_t size, int i) const;
    // Item i is not empty; false for an index outside 0 to 6.
    bool HasText(int i) const;

private:
    std::string m_items[kItemCount];
};
