-- Configuration database (option --configDB, --webDB in some programs): settings and output networks.
-- Tables shared by several programs (or used by the main daemon); column 0 is
-- the integer row id, the columns are in SELECT * order. Tables that one other
-- program uses alone are added below by that program.

CREATE TABLE configuracion (
  idConfiguracion INTEGER PRIMARY KEY,
  nombre TEXT,
  valor TEXT
);

CREATE TABLE redes (
  idRedes INTEGER PRIMARY KEY,
  NID INTEGER,
  Nombre TEXT,
  num_modulos INTEGER,
  modo_NIT INTEGER,
  LCN_mode INTEGER,
  NID_NIT_patron INTEGER,
  tipo_NIT_patron INTEGER,
  autoServiceList INTEGER,
  autoFrecuencyList INTEGER,
  noQuitarTS INTEGER,
  NITOthers_entrada TEXT,
  NITOthers_salida TEXT,
  NITOthers_archivo TEXT,
  VersionNIT INTEGER,
  VersionSDT INTEGER,
  Actualizar_NIT INTEGER
);

-- Schedules of the scheduler and what they refer to (written by the web
-- front end; the scheduler reads them, stamps and deletes schedules).

CREATE TABLE schedule (
  idSchedule INTEGER PRIMARY KEY,
  idConfTipo INTEGER,
  idTralun INTEGER,
  startTime INTEGER,
  endTime INTEGER,
  repetir INTEGER,
  tipoRepeticion INTEGER,
  paramRepeticion INTEGER,
  activa INTEGER,
  lastExecutionTime INTEGER,
  idTipo INTEGER
);

CREATE TABLE confTipo (
  idConfTipo INTEGER PRIMARY KEY,
  nombre TEXT,
  descripcion TEXT,
  idTipoModuloTralun INTEGER,
  idModelo INTEGER,
  modelo TEXT,
  fechaCreacion TEXT,
  usuario TEXT,
  tipoSchedule INTEGER
);

CREATE TABLE variableModuloConfTipo (
  idVariableModuloConfTipo INTEGER PRIMARY KEY,
  idTipoVariableModulo TEXT,
  idConfTipo INTEGER,
  valor TEXT
);

CREATE TABLE playlistCanalInfo (
  idPlaylist INTEGER PRIMARY KEY,
  nombre TEXT,
  descripcion TEXT,
  tipoPlaylist INTEGER,
  duracion INTEGER,
  transicion INTEGER,
  carpeta TEXT,
  activo INTEGER,
  orden TEXT,
  archivoSonido TEXT
);

CREATE TABLE ServiciosSalidaConf (
  idServiciosSalidaConf INTEGER PRIMARY KEY,
  SID INTEGER,
  LCN INTEGER,
  fk_identificadorOSID INTEGER,
  fk_idConfTipo INTEGER
);
