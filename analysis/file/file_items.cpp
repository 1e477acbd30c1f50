// Tagged and counted items of analysis files.
#include "analysis/file/file_items.h"

#include <algorithm>

#include "platform/yaaf/errors.h"

// Reads and writes the small tagged, counted and length-prefixed items from which larger records
// are built. Counts pass a check against the bytes left before a list is filled, and lists are
// collected in a local vector that replaces the caller's only when complete. Tagged readers report
// a foreign tag by returning false, with just the tag consumed. Writers cut overlong strings and
// words to what their length fields can hold.
int64_t StreamBytesLeft(const yaaf::XGStream& stream) {
  int64_t length = stream.GetLength();
  if (length < 0) return -1;
  return std::max<int64_t>(0, length - stream.GetPos());
}

void RequireCountFits(const yaaf::XGStream& stream, int64_t count, int64_t minItemBytes, const char* what) {
  if (count < 0) throw yaaf::XGStreamError(std::string("Negative count in ") + what);
  int64_t left = StreamBytesLeft(stream);
  // Dividing instead of multiplying avoids overflow, and the lower bound of 1 avoids division by
  // zero. With 9 bytes left and 2 per item, 9 / 2 = 4, so a count of 5 throws. A stream of unknown
  // length gives -1 and skips this test.
  if (left >= 0 && count > left / std::max<int64_t>(1, minItemBytes)) {
    throw yaaf::XGStreamError(std::string("Count of ") + what + " runs past the end of the file");
  }
}

void WriteFileString(yaaf::XGStream& stream, std::string_view text) {
  stream.WritePString(text.substr(0, 255));
}

void WriteWordList(yaaf::XGStream& stream, const std::vector<std::string>& words) {
  stream.WriteFourCC(kTagWordList);
  stream.WriteInt32(static_cast<int32_t>(words.size()));
  for (const std::string& w : words) {
    // The length goes out as a signed 16-bit number, so 0x7FFF is the longest word whose length
    // stays positive.
    std::string_view word = std::string_view(w).substr(0, 0x7FFF);
    stream.WriteInt16(static_cast<int16_t>(word.size()));
    stream.WriteBytes(word.data(), word.size());
  }
}

bool ReadWordList(yaaf::XGStream& stream, std::vector<std::string>& words) {
  // Cleared before the tag is looked at, so the list is empty after a foreign tag and also after a
  // throw.
  words.clear();
  if (stream.ReadFourCC() != kTagWordList) return false;
  int32_t count = stream.ReadInt32();
  // Each word takes at least the 2 bytes of its length.
  RequireCountFits(stream, count, 2, "a word list");
  std::vector<std::string> read;
  for (int32_t i = 0; i < count; ++i) {
    int16_t length = stream.ReadInt16();
    if (length < 0) throw yaaf::XGStreamError("Negative word length in a word list");
    std::string word(static_cast<std::size_t>(length), '\0');
    stream.ReadBytes(word.data(), word.size());  // throws when the stream is short
    // Dropping empty words can make the list shorter than the count: lengths 4, 0 and 2 give two
    // words.
    if (!word.empty()) read.push_back(std::move(word));
  }
  words = std::move(read);
  return true;
}

void WriteStringList(yaaf::XGStream& stream, const std::optional<std::vector<std::string>>& list) {
  stream.WriteFourCC(kTagStringList);
  // An absent list and an empty one are different states: -1 stands for the first, 0 for the
  // second.
  if (!list) {
    stream.WriteInt32(-1);
    return;
  }
  stream.WriteInt32(static_cast<int32_t>(list->size()));
  for (const std::string& s : *list) WriteFileString(stream, s);
}

bool ReadStringList(yaaf::XGStream& stream, std::optional<std::vector<std::string>>& list) {
  if (stream.ReadFourCC() != kTagStringList) return false;
  int32_t count = stream.ReadInt32();
  // Must come before RequireCountFits, which would reject -1 as a negative count.
  if (count == -1) {
    list.reset();
    return true;
  }
  RequireCountFits(stream, count, 2, "a string list");
  std::vector<std::string> read;
  // Reserving only after the check means that, on a stream of known length, an oversized count
  // throws before memory is requested.
  read.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) read.push_back(stream.ReadPString());
  list = std::move(read);
  return true;
}

void WriteStaticText(yaaf::XGStream& stream, std::string_view text) {
  stream.WriteFourCC(kTagStaticText);
  WriteFileString(stream, text);
}

bool ReadStaticText(yaaf::XGStream& stream, std::string& text) {
  if (stream.ReadFourCC() != kTagStaticText) return false;
  text = stream.ReadPString();
  return true;
}

void WriteEditText(yaaf::XGStream& stream, std::string_view text) {
  stream.WriteFourCC(kTagEditText);
  // The flag tells the reader which item follows. A blob is used for real text because it is not
  // held to the 255 characters of a string.
  stream.WriteBool(!text.empty());
  if (text.empty()) {
    stream.WritePString("");
  } else {
    stream.WriteBlob(text);
  }
}

bool ReadEditText(yaaf::XGStream& stream, std::string& text) {
  if (stream.ReadFourCC() != kTagEditText) return false;
  if (stream.ReadBool()) {
    text = stream.ReadBlob();  // bounded by the bytes left
  } else {
    // The string behind a false flag must still be consumed, or the next item would start in the
    // wrong place.
    text = stream.ReadPString();
  }
  return true;
}

void WriteSubRecordHead(yaaf::XGStream& stream, std::string_view name, int32_t version) {
  WriteFileString(stream, name);
  stream.WriteInt32(version);
}

// On a foreign name only the name is consumed, not the version. Zero and negative versions both
// come back as 0, so callers have a single value that means "leave the record as it is".
int32_t ReadSubRecordHead(yaaf::XGStream& stream, std::string_view name) {
  std::string read = stream.ReadPString();
  if (read != name) return 0;
  int32_t version = stream.ReadInt32();
  return version > 0 ? version : 0;
}
