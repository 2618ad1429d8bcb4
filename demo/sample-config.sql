-- Sample configuration of the demo headend: settings written by the web
-- front end and one output network. The unit model is the one the RF
-- detector of the simulated rack reports.
INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', 'KRO-320');
INSERT INTO configuracion (nombre, valor) VALUES ('codtimezone', 'ESP');
INSERT INTO configuracion (nombre, valor) VALUES ('subtimezone', '1');

INSERT INTO redes (NID, Nombre, num_modulos, modo_NIT, LCN_mode, NID_NIT_patron, tipo_NIT_patron,
                   autoServiceList, autoFrecuencyList, noQuitarTS, NITOthers_entrada,
                   NITOthers_salida, NITOthers_archivo, VersionNIT, VersionSDT, Actualizar_NIT)
VALUES (12289, 'Demo network', 0, 0, 0, 0, 0, 1, 1, 0, '', '', '', 0, 0, 1);

-- Alarm controller: the services of every unit switched on, SMS alerts off;
-- nine modules in the rack, output levels between 60 and 80 dBuV, the
-- unit's temperature between 0 and 60 degrees Celsius.
INSERT INTO configuracion (nombre, valor) VALUES
  ('vigil_enabletemperatura', '1'), ('vigil_enabletralunstats', '1'), ('vigil_enablenummodulos', '1'),
  ('vigil_enablesyncadquired', '1'), ('vigil_enablemodulealarm', '1'), ('vigil_enablenivelsalida', '1'),
  ('vigil_enablesms', '0'), ('vigil_timerenotificacion', '0'), ('vigil_nummodulos', '9'),
  ('vigil_minnivelsalida_ana', '60'), ('vigil_maxnivelsalida_ana', '80'),
  ('vigil_minnivelsalida_dig', '60'), ('vigil_maxnivelsalida_dig', '80'),
  ('vigil_mintemp', '0'), ('vigil_maxtemp', '60');
