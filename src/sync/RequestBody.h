#pragma once

#include "base/Text.h"

class JsonNode;

namespace Sync {

// The form-field string posted to the service: data= and the document's compact text
// without escaped CR LF pairs and without "&", its characters outside Windows-1252 written
// as \uXXXX escapes, form-encoded, then the field string's final "&".
Text BuildRequestBody(const JsonNode& root);

} // namespace Sync
