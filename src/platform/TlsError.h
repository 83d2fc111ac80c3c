#pragma once

#include "base/Text.h"

#include <cstdint>

namespace platform {

// Why a TLS connection was refused, as the socket's error event reports it: the same
// numbers and texts on every OS, so the operator reads the same line whichever TLS the
// system provides. The numbers are the Windows Internet ones where such a number exists,
// our own (12300) where none does.
namespace TlsError {
constexpr int16_t CertificateDateInvalid = 12037;
constexpr int16_t CertificateNameInvalid = 12038;
constexpr int16_t AuthorityNotTrusted = 12045;
constexpr int16_t HandshakeFailed = 12157;
constexpr int16_t CertificateRefused = 12175;
constexpr int16_t RootFileUnreadable = 12300;

// The operator's text for a TLS refusal; empty for a number that is not one.
inline Text Description(int16_t number) {
  switch (number) {
  case CertificateDateInvalid:
    return u"El certificado del servidor está vencido o todavía no es válido";
  case CertificateNameInvalid:
    return u"El certificado del servidor es de otro nombre de servidor";
  case AuthorityNotTrusted:
    return u"El certificado del servidor no viene de una autoridad de confianza";
  case HandshakeFailed:
    return u"Falló la negociación TLS con el servidor";
  case CertificateRefused:
    return u"El certificado del servidor fue rechazado";
  case RootFileUnreadable:
    return u"No se pudo leer el certificado raíz de CertificadoRaiz";
  default:
    return Text();
  }
}
} // namespace TlsError

} // namespace platform
