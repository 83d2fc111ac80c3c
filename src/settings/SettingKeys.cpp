/*
 * Moves settings between an INI document and a Settings object by walking one constant table. Read
 * picks each key's text or its default, lets the check judge it and hands the result to Store,
 * which normalises it into the field the table points at. Write goes the other way, taking each
 * field's text from Stored. Nothing is remembered between calls, and the caller owns both the
 * document and the settings.
 */
#include "settings/SettingKeys.h"

#include "base/NumberReading.h"
#include "base/NumberText.h"
#include "base/Rounding.h"

#include <array>

namespace SettingKeys {
namespace {

// Integer rows need the nullptr before their field: Store and Stored choose the member pointer by
// kind alone and don't test it for null.
const std::array<Key, 18> Keys{{
    {u"ServicioActivo", u"ServicioActivo", Kind::Number, u"1", &Settings::ServicioActivo},
    {u"TimeSincMins", u"TimeSincMins", Kind::Number, u"0.5", &Settings::TimeSincMins},
    {u"ServerDB", u"ServerDB", Kind::Text, u"(local)", &Settings::ServerDB},
    {u"NameDB", u"NameDB", Kind::Text, u"master", &Settings::NameDB},
    {u"UserDB", u"UserDB", Kind::Text, nullptr, &Settings::UserDB},
    {u"PwdDB", u"PwdDB", Kind::Text, u"", &Settings::PwdDB},
    {u"URLFenquil", u"URLFenquil", Kind::Text, DefaultURLFenquil, &Settings::URLFenquil},
    {u"VersionFenquil", u"VersionFenquil", Kind::Text, u"1.0", &Settings::VersionFenquil},
    {u"LlaveEmpresa", u"LlaveEmpresa", Kind::Text, u"", &Settings::LlaveEmpresa},
    {u"LlaveSucursal", u"LlaveSucursal", Kind::Text, u"", &Settings::LlaveSucursal},
    {u"Sistema", u"sistema", Kind::Text, u"Vortela", &Settings::Sistema},
    {u"ProdClave", u"ProdClave", Kind::Text, u"90101501", &Settings::ProdClave},
    {u"UnidadClave", u"UnidadClave", Kind::Text, u"E48", &Settings::UnidadClave},
    {u"sinc_tickets", u"sinc_tickets", Kind::Integer, u"5", nullptr, &Settings::sinc_tickets},
    {u"id_Sucursal", u"id_Sucursal", Kind::Integer, u"1", nullptr, &Settings::id_Sucursal},
    {u"redondeo", u"redondeo", Kind::Integer, u"6", nullptr, &Settings::redondeo},
    {u"MetodoPago", u"MetodoPago", Kind::Text, u"PUE", &Settings::MetodoPago},
    {u"CertificadoRaiz", u"CertificadoRaiz", Kind::Text, u"", &Settings::CertificadoRaiz},
}};

// Texts read as numbers are kept as the number they read as, so the file shows the value in
// effect ("2 min" becomes "2"), and in the plain form people write by hand ("1e-5" becomes
// "0.00001").
void Store(const Key& key, const Text& text, Settings& settings) {
  switch (key.kind) {
  case Kind::Text:
    settings.*key.text = text;
    return;
  case Kind::Number:
    settings.*key.text = PlainNumberText(ReadNumber(text));
    return;
  case Kind::Integer:
    // The conversion comes before the assignment, so an overflowing text such as "40000" raises
    // and leaves the field as it was.
    settings.*key.integer = RoundToInt16(ReadNumber(text));
    return;
  }
}

Text Stored(const Key& key, const Settings& settings) {
  // Number keys take the text branch, so their field is written as it stands, without being
  // normalised again.
  return key.kind == Kind::Integer ? IntegerText(settings.*key.integer) : settings.*key.text;
}

} // namespace

std::span<const Key> All() {
  return Keys;
}

std::vector<RejectedValue> Read(const INI::Document& document, const Text& section,
                                const ComputedDefault& computedDefault, Settings& settings,
                                const ValueCheck& check) {
  std::vector<RejectedValue> rejected;
  for (const Key& key : Keys) {
    // A null default calls computedDefault even if the document has the key; u"" is not null and
    // stays an empty default.
    const Text defaultValue = key.defaultValue ? Text(key.defaultValue) : computedDefault();
    const Text value = document.Read(section, key.name, defaultValue);
    const auto reason = check ? check(key.writtenName, value) : std::nullopt;
    if (reason) {
      rejected.push_back({key.writtenName, value, *reason, defaultValue});
    }
    // A rejected value's default passes through the same normalisation, but is not itself checked.
    Store(key, reason ? defaultValue : value, settings);
  }
  return rejected;
}

// PwdDB is written like any other text, so a caller that wants it blank or protected must
// overwrite it after this call.
void Write(INI::Document& document, const Text& section, const Settings& settings) {
  for (const Key& key : Keys) {
    document.Write(section, key.writtenName, Stored(key, settings));
  }
}

} // namespace SettingKeys
