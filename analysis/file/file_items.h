// Tagged and counted items of analysis files, over yaaf::XGStream (big-endian):
//
//   'Wlst' word list ... int32 'Wlst', int32 count, per word int16 length
//                        and its characters
//   'Slst' string list . int32 'Slst', int32 count (-1: no list), count strings
//   'Stxt' field ....... int32 'Stxt', a string (at most 255 characters)
//   'Etxt' field ....... int32 'Etxt', bool has-text, then a blob of the text
//                        when true, else an empty string
//   sub-record head .... a string with the record's name, int32 version
//
// Readers trust no count: a count that could not fit in the bytes left of a
// stream of known length throws yaaf::XGStreamError before anything is kept.
// A tagged item whose tag differs consumes the tag only and reports false.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/yaaf/fourcc.h"
#include "platform/yaaf/stream.h"

inline constexpr uint32_t kTagWordList = yaaf::FourCC("Wlst");
inline constexpr uint32_t kTagStringList = yaaf::FourCC("Slst");
inline constexpr uint32_t kTagStaticText = yaaf::FourCC("Stxt");
inline constexpr uint32_t kTagEditText = yaaf::FourCC("Etxt");

// Bytes left to read, or -1 when the stream does not know its length.
int64_t StreamBytesLeft(const yaaf::XGStream& stream);

// Throws yaaf::XGStreamError when count is negative or count items of at
// least minItemBytes each cannot be in what is left of the stream.
void RequireCountFits(const yaaf::XGStream& stream, int64_t count, int64_t minItemBytes, const char* what);

// A string item; longer texts are cut at 255 characters when written.
void WriteFileString(yaaf::XGStream& stream, std::string_view text);

// 'Wlst'. Words of length 0 are skipped when reading; a word longer than
// 32767 characters is cut there when writing. Read returns false (and an
// empty list) when the tag differs.
void WriteWordList(yaaf::XGStream& stream, const std::vector<std::string>& words);
bool ReadWordList(yaaf::XGStream& stream, std::vector<std::string>& words);

// 'Slst'; no list is written with the count -1. Read: false when the tag
// differs (list unchanged).
void WriteStringList(yaaf::XGStream& stream, const std::optional<std::vector<std::string>>& list);
bool ReadStringList(yaaf::XGStream& stream, std::optional<std::vector<std::string>>& list);

// 'Stxt'. Read: false when the tag differs (text unchanged).
void WriteStaticText(yaaf::XGStream& stream, std::string_view text);
bool ReadStaticText(yaaf::XGStream& stream, std::string& text);

// 'Etxt'; an empty text is written as "no text". Read: false when the tag
// differs (text unchanged).
void WriteEditText(yaaf::XGStream& stream, std::string_view text);
bool ReadEditText(yaaf::XGStream& stream, std::string& text);

// Sub-record head. ReadSubRecordHead consumes the name and, when it is the
// expected one, the version; it returns the version when the record's
// fields follow (name matches, version > 0), else 0.
void WriteSubRecordHead(yaaf::XGStream& stream, std::string_view name, int32_t version);
[[nodiscard]] int32_t ReadSubRecordHead(yaaf::XGStream& stream, std::string_view name);
