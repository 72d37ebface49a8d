-- Device database rows of the makers without model rows of their own (brand "BandLuxe" and
-- "ALCATEL"). The first row of a brand whose Recognition occurs in the model text wins, so a
-- longer recognition text stands before any shorter one it holds.
INSERT INTO Part_devices (brand, Recognition, Modemname, GSM_Typ, Baudrate, CPIN, Cimi, COPS, DeviceID, MaxSpeed) VALUES ('BandLuxe', 'C120', 'BandLuxe C120 HSDPA USB Modem', 'GPRS&EDGE&UMTS&HSDPA', 460800, 1, '1', 1, 5022, 7200);
INSERT INTO Part_devices (brand, Recognition, Modemname, GSM_Typ, Baudrate, CPIN, Cimi, COPS, DeviceID, MaxSpeed) VALUES ('BandLuxe', 'C170', 'BandLuxe C170 HSDPA USB Modem', 'GPRS&EDGE&UMTS&HSDPA', 460800, 1, '1', 1, 5022, 7200);
INSERT INTO Part_devices (brand, Recognition, Modemname, GSM_Typ, Baudrate, CPIN, Cimi, COPS, DeviceID, MaxSpeed) VALUES ('BandLuxe', 'C270', 'BandLuxe C270 HSUPA USB Modem', 'GPRS&EDGE&UMTS&HSDPA', 460800, 1, '1', 1, 5022, 7200);
INSERT INTO Part_devices (brand, Recognition, Modemname, GSM_Typ, Baudrate, CPIN, Cimi, COPS, DeviceID, MaxSpeed) VALUES ('BandLuxe', 'C100', 'BandLuxe C100 HSDPA ExpressCard', 'GPRS&EDGE&UMTS&HSDPA', 460800, 1, '1', 1, 5022, 0);
INSERT INTO Part_devices (brand, Recognition, Modemname, GSM_Typ, Baudrate, CPIN, Cimi, COPS, DeviceID, MaxSpeed) VALUES ('ALCATEL', 'C820', 'ALCATEL C820', 'GPRS&EDGE&UMTS&HSDPA', 460800, 1, '1', 1, 5081, 3600);
INSERT INTO Part_devices (brand, Recognition, Modemname, GSM_Typ, Baudrate, CPIN, Cimi, COPS, DeviceID, MaxSpeed) VALUES ('ALCATEL', 'C825', 'ALCATEL C825', 'GPRS&EDGE&UMTS&HSDPA', 460800, 1, '1', 1, 5080, 7200);
INSERT INTO Part_devices (brand, Recognition, Modemname, GSM_Typ, Baudrate, CPIN, Cimi, COPS, DeviceID, MaxSpeed) VALUES ('ALCATEL', 'S853', 'ALCATEL S853', 'GPRS&EDGE', 115200, 1, '0', 0, 5082, 0);
