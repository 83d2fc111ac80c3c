#include "shell/SettingsEditor.h"

#include "settings/INI.h"
#include "settings/SettingKeys.h"
#include "shell/SettingChecks.h"

#include <utility>

namespace {

using Field = platform::SettingsField;
using Input = platform::SettingsField::Input;

// The section the values pass through on their way to and from Settings, so that the window's
// texts are normalised exactly as config.ini's are.
constexpr const char16_t* Section = u"Fenquil";

constexpr const char16_t* CannotSave =
    u"Hay valores que no se pueden usar; corríjalos antes de guardar.";

const std::vector<platform::SettingsGroup>& AllGroups() {
  static const std::vector<platform::SettingsGroup> groups{
      {u"Base de datos del punto de venta",
       {{u"sistema", u"Sistema", Input::Choice, {u"Vortela", u"Kimbraq", u"Plendor", u"Demo"}},
        {u"ServerDB", u"Servidor"},
        {u"NameDB", u"Base de datos"},
        {u"UserDB", u"Usuario"},
        {u"PwdDB", u"Contraseña", Input::Password}}},
      {u"Servicio de facturación",
       {{u"URLFenquil", u"Dirección (URL)"},
        {u"LlaveEmpresa", u"Llave de la empresa"},
        {u"LlaveSucursal", u"Llave de la sucursal"},
        {u"id_Sucursal", u"Número de sucursal"},
        {u"CertificadoRaiz", u"Certificado raíz"}}},
      {u"Ciclo",
       {{u"TimeSincMins", u"Minutos entre ciclos"},
        {u"sinc_tickets", u"Tickets por ciclo"},
        {u"ServicioActivo", u"Servicio activo al iniciar", Input::Switch}}},
      {u"Documento",
       {{u"MetodoPago", u"Método de pago"},
        {u"ProdClave", u"Clave de producto"},
        {u"UnidadClave", u"Clave de unidad"},
        {u"redondeo", u"Redondeo"}}},
  };
  return groups;
}

constexpr const char16_t* CannotProbe = u"No se puede probar: ";

// The fields a connection test uses. A value among them that cannot be used is named rather
// than tried, since the test would otherwise try its default in its place.
constexpr const char16_t* ProbedKeys[] = {u"sistema", u"ServerDB",   u"NameDB",         u"UserDB",
                                          u"PwdDB",   u"URLFenquil", u"CertificadoRaiz"};

const Field* FieldOf(const Text& key) {
  for (const platform::SettingsGroup& group : AllGroups()) {
    for (const Field& field : group.fields) {
      if (field.key == key) {
        return &field;
      }
    }
  }
  return nullptr;
}

bool IsSetting(const Text& key) {
  for (const SettingKeys::Key& known : SettingKeys::All()) {
    if (ToLowerText(known.writtenName) == ToLowerText(key)) {
      return true;
    }
  }
  return false;
}

// A switch holds "1" or "0"; any non-zero number the file held shows as checked.
Text SwitchText(const Text& value) {
  return value == u"0" ? Text(u"0") : Text(u"1");
}

} // namespace

SettingsEditor::SettingsEditor(std::function<const Settings&()> current, SaveSettings save,
                               ConnectionProbe* probe)
    : current_(std::move(current)), save_(std::move(save)), probe_(probe) {}

std::vector<platform::SettingsGroup> SettingsEditor::Groups() const {
  // A field shows only for a key the program has, so a setting added later appears here
  // with its row in the table.
  std::vector<platform::SettingsGroup> groups;
  for (const platform::SettingsGroup& group : AllGroups()) {
    platform::SettingsGroup shown{group.title, {}};
    for (const Field& field : group.fields) {
      if (IsSetting(field.key)) {
        shown.fields.push_back(field);
      }
    }
    groups.push_back(std::move(shown));
  }
  return groups;
}

platform::SettingsForm::Values SettingsEditor::CurrentValues() const {
  INI::Document document;
  SettingKeys::Write(document, Section, current_());
  Values values;
  for (const platform::SettingsGroup& group : Groups()) {
    for (const Field& field : group.fields) {
      const Text value = document.Read(Section, field.key, u"");
      values[field.key] = field.input == Input::Switch ? SwitchText(value) : value;
    }
  }
  return values;
}

std::optional<Text> SettingsEditor::Check(const Text& key, const Text& value) const {
  return SettingChecks::Check(key, value);
}

Settings SettingsEditor::Merged(const Values& values) const {
  INI::Document document;
  SettingKeys::Write(document, Section, current_());
  for (const auto& [key, value] : values) {
    if (IsSetting(key)) {
      document.Write(Section, key, value);
    }
  }
  Settings merged;
  // Every key is in the document, so no default is ever computed; a value that fails its
  // check (only a connection test takes values unchecked) gives way to its default.
  SettingKeys::Read(
      document, Section, [] { return Text(); }, merged, SettingChecks::Check);
  return merged;
}

std::optional<Text> SettingsEditor::Save(const Values& values) {
  if (!CheckValues(values).allPass) {
    return CannotSave;
  }
  return save_(Merged(values));
}

void SettingsEditor::StartProbe(const Values& values, ProbeReport report,
                                std::function<void()> finished) {
  if (probe_ == nullptr) {
    if (finished) {
      finished();
    }
    return;
  }
  bool usable = true;
  for (const char16_t* key : ProbedKeys) {
    const auto value = values.find(key);
    if (value == values.end()) {
      continue;
    }
    if (const auto reason = Check(value->first, value->second)) {
      usable = false;
      const Field* field = FieldOf(value->first);
      report(CannotProbe + (field ? field->label : value->first) + u" " + *reason);
    }
  }
  if (!usable) {
    if (finished) {
      finished();
    }
    return;
  }
  probe_->Start(Merged(values), std::move(report), std::move(finished));
}

void SettingsEditor::CancelProbe() {
  if (probe_ != nullptr) {
    probe_->Cancel();
  }
}
