-- The device database "nddb.rsd": one row per device model of the makers whose parameters come
-- from data. The lookup takes the rows of one brand in rowid order; the first whose Recognition
-- occurs in the model text wins.
CREATE TABLE Part_devices (
  brand       TEXT NOT NULL COLLATE NOCASE,  -- maker word, such as 'BandLuxe' or 'ALCATEL'
  Recognition TEXT NOT NULL DEFAULT '',      -- text that must occur in the model text
  Modemname   TEXT NOT NULL DEFAULT '',      -- display name
  GSM_Typ     TEXT NOT NULL DEFAULT '',      -- radio technologies, such as 'GPRS&EDGE&UMTS&HSDPA'
  Baudrate    INTEGER NOT NULL DEFAULT 0,    -- serial speed
  CPIN        INTEGER NOT NULL DEFAULT 1,    -- 1: the device answers the PIN query
  Cimi        TEXT NOT NULL DEFAULT '0',     -- greater than 0: the device answers the IMSI query
  COPS        INTEGER NOT NULL DEFAULT 1,    -- 1: the device answers operator queries
  DeviceID    INTEGER NOT NULL DEFAULT 0,    -- device number of the device table
  MaxSpeed    INTEGER NOT NULL DEFAULT 0     -- maximum downlink speed in kbit/s; 0: none given
);
CREATE INDEX Part_devices_brand ON Part_devices (brand);
