-- Module database (option --tralunDB): modules, their variables and the order queues.
-- Tables shared by several programs (or used by the main daemon); column 0 is
-- the integer row id, the columns are in SELECT * order. Tables that one other
-- program uses alone are added below by that program.

CREATE TABLE modulo (
  idModulo INTEGER PRIMARY KEY,
  status INTEGER,
  statusDetallado INTEGER,
  alarmas INTEGER,
  idTralun INTEGER,
  idTipoModuloTralun INTEGER,
  idModelo INTEGER,
  modelo TEXT,
  versionFirmware INTEGER,
  versionFPGA INTEGER,
  versionBios INTEGER,
  numSerie TEXT,
  strFirmware TEXT,
  strFPGA TEXT,
  strBios TEXT,
  horaModulo INTEGER,
  horaLecturaHoraModulo INTEGER,
  intentosEnvioRealizadosTralun INTEGER,
  intentosEnvioFallidosTralun INTEGER,
  intentosEnvioRealizadosTralunUltimoPeriodo INTEGER,
  intentosEnvioFallidosTralunUltimoPeriodo INTEGER,
  ledEncendido INTEGER
);

CREATE TABLE variableModulo (
  idVariableModulo INTEGER PRIMARY KEY,
  idTipoVariableModulo TEXT,
  dirTralun INTEGER,
  valor TEXT,
  alias TEXT
);

CREATE TABLE variableModuloModif (
  idVariableModuloModif INTEGER PRIMARY KEY,
  idTipoVariableModulo TEXT,
  dirTralun INTEGER,
  valor TEXT,
  leidoControlTralun INTEGER
);

CREATE TABLE ordenActfirmware (
  idOrdenActFirmware INTEGER PRIMARY KEY,
  idTralun INTEGER,
  pathFichero TEXT,
  version TEXT,
  status INTEGER,
  avance INTEGER
);

CREATE TABLE ServiciosSalida (
  idServicio INTEGER PRIMARY KEY,
  SID INTEGER,
  LCN INTEGER,
  fk_identificadorOSID INTEGER,
  Status INTEGER,
  Audio TEXT,
  BlockedPIDs TEXT,
  PMT INTEGER
);

CREATE TABLE tralunStats (
  idTralunStats INTEGER PRIMARY KEY,
  time INTEGER,
  totalIntentosEnvio INTEGER,
  totalIntentosFallidos INTEGER,
  periodoIntentosEnvio INTEGER,
  periodoIntentosFallidos INTEGER,
  totalMensAutodirRecibidos INTEGER,
  periodoMensAutodirRecibidos INTEGER
);

CREATE TABLE listaItemZUB (
  idItem INTEGER PRIMARY KEY,
  tipoItem INTEGER,
  identificador INTEGER,
  dirTralun INTEGER,
  banderas INTEGER,
  tasaDatos INTEGER,
  Datos TEXT
);

-- A module's list of one type is read, deleted and written by these two.
CREATE INDEX listaItemZUB_modulo ON listaItemZUB (dirTralun, tipoItem);

CREATE TABLE ordenCambiarPotSalida (
  idOrdenCambiarPotSalida INTEGER PRIMARY KEY,
  idTralun INTEGER,
  valor TEXT
);

CREATE TABLE ordenEnvioTrapChannelMapping (
  idordenEnvioTrapChannelMapping INTEGER PRIMARY KEY,
  idTralun INTEGER,
  valor TEXT
);
