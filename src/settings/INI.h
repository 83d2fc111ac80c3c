#pragma once

#include "base/Text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The settings file: an ordinary INI file in the ANSI code page, with section header lines
// "[name]" and key lines "key=value". Section and key names are matched without regard to
// case; values are taken exactly as they stand after the "=", so a value reads back exactly
// as it was written.
//
// A file that begins with the UTF-8 byte-order mark (Notepad's "UTF-8 with BOM") was saved
// as UTF-8 on purpose: it is read as UTF-8 and written back as UTF-8 with its mark, so that
// its sections are found and a value such as "contraseña" survives both ways. A file that
// begins with a UTF-16 mark, in either byte order (Notepad's "Unicode"), is read and written
// back the same way. A file that claims UTF-16 but is not (an odd number of bytes, half of a
// surrogate pair) cannot be understood: it reads as missing keys and is never written over.
namespace INI {

// The longest value a read returns; longer values are cut to this many characters.
constexpr size_t MaxValueLength = 9999;

// A settings file held in memory, so that many keys can be read and written with one read
// of the file and at most one write.
class Document {
public:
  // The document of a file that does not exist yet.
  Document() = default;
  // The document of a file's bytes as they stand on disk.
  explicit Document(std::string_view bytes);

  // The value of key in section, or defaultValue when the section or the key is missing. A
  // key present with an empty value gives the empty text.
  Text Read(const Text& section, const Text& key, const Text& defaultValue) const;
  // Sets key in section to value, adding the section or the key as needed and keeping every
  // other line byte for byte.
  void Write(const Text& section, const Text& key, const Text& value);

  // The file's bytes as they stand now.
  std::string Bytes() const;
  // Whether Bytes() differs from what the document was made of.
  bool Changed() const { return Bytes() != original_; }
  // Why the bytes could not be understood, or nothing when they were. Such a document reads
  // every key as missing and ignores writes, so that a save leaves the file as it was.
  const std::optional<Text>& Problem() const { return problem_; }

private:
  enum class Encoding { Ansi, Utf8WithMark, Utf16LittleEndian, Utf16BigEndian };

  Text Decode(std::string_view bytes) const;
  std::string Encode(const Text& text) const;
  bool SameName(std::string_view bytes, const Text& name) const;
  std::optional<size_t> FindSection(const Text& section) const;

  std::string original_;
  Encoding encoding_ = Encoding::Ansi;
  // The lines after the byte-order mark, each without its line feed. A carriage return that
  // ended one stays, so lines the program does not touch are written back byte for byte.
  // UTF-16 lines are held in UTF-8, which gives back the same code units.
  std::vector<std::string> lines_;
  std::optional<Text> problem_;
};

// The document of file: empty when the file does not exist, nothing when it exists but
// cannot be read (a document made of nothing must not be written over it).
std::optional<Document> LoadDocument(const Text& file);

// Writes document to file in one piece, and only when its text changed since it was loaded,
// so that an unchanged file is never touched. False when a needed write failed; the file is
// then left as it was.
bool SaveDocument(const Text& file, const Document& document);

// The value of key in section of file, or defaultValue when the file, the section or the
// key is missing. Never raises.
Text ReadIniValue(const Text& file, const Text& section, const Text& key, const Text& defaultValue);

// Sets key in section of file to value, creating the file, the section or the key as needed
// and keeping every other line, as SaveDocument writes. A failure leaves the file as it was
// and is not reported.
void WriteIniValue(const Text& file, const Text& section, const Text& key, const Text& value);

} // namespace INI
