#pragma once

#include "base/Text.h"

#include <cstdint>

// The values of config.ini in effect, after normalisation: loaded once at start-up by the
// main window, read (never written) by the rest of the program.
struct Settings {
  Text ServicioActivo;
  Text TimeSincMins;
  Text ServerDB;
  Text NameDB;
  Text UserDB;
  Text PwdDB;
  Text URLFenquil;
  Text VersionFenquil;
  Text LlaveEmpresa;
  Text LlaveSucursal;
  Text Sistema;
  Text ProdClave;
  Text UnidadClave;
  int16_t sinc_tickets = 0;
  int16_t id_Sucursal = 0;
  int16_t redondeo = 0;
  Text MetodoPago;
  Text CertificadoRaiz;
};
