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
