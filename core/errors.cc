// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errors.h"

#include <cerrno>

#include "core/texts.h"

namespace tto {

// Builds the text shown under an error: the number is written in decimal and fills the line or
// record pattern after the path. A place whose unit is kNone shows the path alone, and its number
// is ignored.
std::string PlaceText(const ErrorPlace& place) {
  const std::string number = std::to_string(place.number);
  switch (place.unit) {
    case ErrorPlace::Unit::kLine:
      // TRANSLATORS: a file's path and a line of it.
      return Fill(Tx("%s, línea %s"), {place.file, number});
    case ErrorPlace::Unit::kRecord:
      // TRANSLATORS: a table's path and a record of it.
      return Fill(Tx("%s, registro %s"), {place.file, number});
    case ErrorPlace::Unit::kNone:
      break;
  }
  // Reached for kNone and for any value outside the enumerators; both give just the path.
  return place.file;
}

// Keys are fixed ASCII strings without accents, unlike AdviceText's sentences. The final return
// gives "" for a value outside the enumerators, the same as for kNone.
std::string_view AdviceKey(Advice advice) {
  switch (advice) {
    case Advice::kNone: return "";
    case Advice::kCloseProgram: return "cerrar-programa";
    case Advice::kCorrectLine: return "corregir-linea";
    case Advice::kCorrectRecord: return "corregir-registro";
    case Advice::kWaitOtherRun: return "esperar-otra-ejecucion";
    case Advice::kNameWorkFolder: return "indicar-carpeta-trabajo";
    case Advice::kCheckPermissions: return "revisar-permisos";
    case Advice::kFreeDiskSpace: return "liberar-espacio";
    case Advice::kCheckFile: return "revisar-archivo";
    case Advice::kMissingTable: return "falta-tabla";
    case Advice::kRepairTable: return "reparar-tabla";
    case Advice::kStartFromHost: return "abrir-desde-tempario";
    case Advice::kRetry: return "repetir";
  }
  return "";
}

// Every sentence except kStartFromHost's asks the person to repeat the process; that one says
// instead that the window keeps working on its own. kNone gives an empty string, but
// WriteJsonError never requests it, since it writes null for kNone.
std::string AdviceText(Advice advice) {
  switch (advice) {
    case Advice::kNone:
      return {};
    case Advice::kCloseProgram:
      return Tx("Otro programa (normalmente Tempario) tiene abierto ese archivo o esa tabla: "
                "ciérrelo, o cierre en él lo que lo use, y repita el proceso.");
    case Advice::kCorrectLine:
      return Tx("Corrija esa línea del archivo de ORVE (o vuelva a sacar el archivo de ORVE) "
                "y repita el proceso.");
    case Advice::kCorrectRecord:
      return Tx("Ese registro de la tabla no es válido: vuelva a calcular el horario en Tempario "
                "y repita el proceso.");
    case Advice::kWaitOtherRun:
      return Tx("Otra ejecución de transTempexOrve está usando la carpeta de trabajo: espere a "
                "que termine, o ciérrela, y repita el proceso.");
    case Advice::kNameWorkFolder:
      // The doubled backslash in the literal makes the sentence show the folder as C:\ZWORK.
      return Tx("Instale Tempario, que crea la carpeta de trabajo C:\\ZWORK en su prefijo de "
                "Wine, o indique la carpeta de trabajo en la variable de entorno "
                "TRANSTEMPEXORVE_WORK_FOLDER (en la línea de órdenes, también con "
                "--work-folder CARPETA), y repita el proceso.");
    case Advice::kCheckPermissions:
      return Tx("Su usuario no tiene permiso sobre ese archivo o esa carpeta: pida ese permiso "
                "(por ejemplo, chmod u+rw ARCHIVO) o copie los archivos a una carpeta suya, y "
                "repita el proceso.");
    case Advice::kFreeDiskSpace:
      return Tx("El disco está lleno: libere espacio y repita el proceso.");
    case Advice::kCheckFile:
      return Tx("Compruebe que el archivo sigue en la carpeta, que es un archivo y no una "
                "carpeta, y que se puede leer; después repita el proceso.");
    case Advice::kMissingTable:
      return Tx("Falta una tabla que el proceso lee: calcule el horario en Tempario (tabla "
                "SOLUC) o haga antes la exportación desde ORVE, y repita el proceso.");
    case Advice::kRepairTable:
      return Tx("La tabla está dañada: recupérela de una copia de seguridad, o vuelva a "
                "crearla con Tempario o con la exportación, y repita el proceso.");
    case Advice::kStartFromHost:
      return Tx("La ventana de Tempario que se indicó ya no existe: vuelva a abrir el programa "
                "desde Tempario. Mientras tanto, esta ventana funciona por su cuenta.");
    case Advice::kRetry:
      return Tx("Repita el proceso; si el error vuelve, anote el mensaje y consulte con quien "
                "mantiene el programa.");
  }
  return {};
}

// Maps an errno to advice a person can act on. Permission errors, a read-only file system
// included, give kCheckPermissions. A full disk, an exhausted quota or a file too large to grow
// give kFreeDiskSpace. A busy file or resource gives kCloseProgram. Everything else, for example
// ENOENT or EISDIR, gives kCheckFile.
Advice AdviceForSystemError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return Advice::kCheckPermissions;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Advice::kFreeDiskSpace;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return Advice::kCloseProgram;
    default:
      return Advice::kCheckFile;
  }
}

// Resolves the advice in a fixed order: advice set on the error wins, then the unit of the place,
// then kRetry. Example: an error with a record place and no advice gives kCorrectRecord; after
// set_advice(kCloseProgram) it gives kCloseProgram; a place whose unit is kNone gives kRetry.
Advice Error::advice() const {
  if (advice_ != Advice::kNone) return advice_;
  if (place_ && place_->unit == ErrorPlace::Unit::kLine) return Advice::kCorrectLine;
  if (place_ && place_->unit == ErrorPlace::Unit::kRecord) return Advice::kCorrectRecord;
  return Advice::kRetry;
}

}  // namespace tto
