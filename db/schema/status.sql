-- Status database (option --statusDB): measurements, alarms, SMS orders and status values.
-- Tables shared by several programs (or used by the main daemon); column 0 is
-- the integer row id, the columns are in SELECT * order. Tables that one other
-- program uses alone are added below by that program.

CREATE TABLE alarma (
  idAlarma INTEGER PRIMARY KEY,
  timeCreacion INTEGER,
  tipo TEXT,
  valor TEXT,
  timeAck INTEGER,
  timeRecover INTEGER,
  valorRecover TEXT,
  flapping INTEGER,
  valorSNMP TEXT
);

CREATE TABLE ordenSms (
  idOrdenSms INTEGER PRIMARY KEY,
  telefono TEXT,
  texto TEXT,
  timeCreacion INTEGER,
  timeModificacion INTEGER,
  estado INTEGER,
  numIntentosRealizados INTEGER
);

CREATE TABLE siglevel (
  idSigLevel INTEGER PRIMARY KEY,
  time INTEGER,
  dirTralun INTEGER,
  freq INTEGER,
  digital INTEGER,
  entrada INTEGER,
  tensionLoop INTEGER,
  tensionRF INTEGER,
  nivelLoop INTEGER,
  nivelRF INTEGER,
  temperatura INTEGER,
  estado INTEGER,
  alarmas INTEGER
);

CREATE TABLE paramStatus (
  idParamStatus INTEGER PRIMARY KEY,
  time INTEGER,
  nombre TEXT,
  valor TEXT
);
