-- Tables of the production and document database, as the tests create them on the private
-- server. Columns read with SELECT * keep the reading order of their loaders; the column order
-- of every table here is part of its contract. InnoDB, utf8mb4 texts; ids INT UNSIGNED (-1 is
-- stored as 4294967295); blob columns BLOB; statements end with ";" at the end of a line.

-- Category tree, read with SELECT * by position. Id and Deleted are the record's own names;
-- the other column names are the project's.
CREATE TABLE rm_cattree (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Value INT NULL,
  ParentId INT UNSIGNED NULL,
  Name VARCHAR(255) NULL,
  Ids1 TEXT NULL,
  Deleted SMALLINT NULL DEFAULT 0,
  Ids2 TEXT NULL,
  Texts TEXT NULL,
  Flag SMALLINT NULL DEFAULT 0
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Status types, read with SELECT * ... WHERE Base='1' by position: the six columns read, then
-- Base. Id and Base are the record's names; the others are the project's.
CREATE TABLE rm_statustype (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Code INT NULL,
  Name VARCHAR(255) NULL,
  Flag SMALLINT NULL,
  GroupId INT NULL,
  Value INT NULL,
  Base SMALLINT NULL DEFAULT 1
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Customers: Id and strName are the record's names.
CREATE TABLE rm_consumers (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  strName VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Components: the eleven columns of the loader, in its order.
CREATE TABLE rm_components (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Name VARCHAR(255) NULL,
  DocumentName VARCHAR(255) NULL,
  Stash SMALLINT NULL DEFAULT 0,
  Data BLOB NULL,
  nSubtypes TEXT NULL,
  CatTreeId INT NULL,
  Documents TEXT NULL,
  AutomountName VARCHAR(255) NULL,
  Inventorized SMALLINT NULL DEFAULT 0,
  Archive SMALLINT NULL DEFAULT 0
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Users: the twenty columns of the loader in its order, then Library (the user's document
-- library blob).
CREATE TABLE workerstable (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Name VARCHAR(255) NULL,
  Access TEXT NULL,
  RMAccess TEXT NULL,
  FirstName VARCHAR(255) NULL,
  SurName VARCHAR(255) NULL,
  LastName VARCHAR(255) NULL,
  SectionId INT NULL,
  Occupations TEXT NULL,
  LastIP VARCHAR(64) NULL,
  docToTrack BLOB NULL,
  SpecialNotif BLOB NULL,
  MailAddress VARCHAR(255) NULL,
  WorkingCentres TEXT NULL,
  UserData BLOB NULL,
  RFID VARCHAR(64) NULL,
  ChatSettings BLOB NULL,
  StatusAllowed TEXT NULL,
  CanRepair SMALLINT NULL,
  TN INT NULL,
  Library BLOB NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- User value types: Id, then the value type's blob.
CREATE TABLE rm_uservalues (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Data BLOB NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The operation catalogue, read by position: Id, number, name, three texts, the document
-- handle list, the blob of values and inputs, two ids, three yield figures.
CREATE TABLE rm_routes (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Number SMALLINT NULL,
  Name VARCHAR(255) NULL,
  Text1 TEXT NULL,
  Text2 TEXT NULL,
  Text3 TEXT NULL,
  Documents TEXT NULL,
  Data BLOB NULL,
  RefId1 INT NULL,
  RefId2 INT NULL,
  Yield1 DOUBLE NULL,
  Yield2 DOUBLE NULL,
  Yield3 DOUBLE NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE rm_workingcentre (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  name VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE instr_type (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  name VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
