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

-- ---- Document store: production and design documents, catalogues, workflow ----------------

-- Production documents: the fourteen columns of the loader in its order, then the content.
CREATE TABLE rm_documents (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Name VARCHAR(255) NULL,
  DocumentType INT UNSIGNED NULL,
  FileName VARCHAR(255) NULL,
  nSubTypeId INT UNSIGNED NULL,
  nConsumerId INT UNSIGNED NULL,
  nSpecId INT UNSIGNED NULL,
  GenType VARCHAR(255) NULL,
  nRefId INT UNSIGNED NULL,
  Pages VARCHAR(255) NULL,
  PrinterId INT NULL,
  BlockData BLOB NULL,
  nParams INT NULL,
  SaveFileNameTemplate VARCHAR(255) NULL,
  data LONGBLOB NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE rm_doctype (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Type VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Auxiliary programs: the raw CRC-32 of the file and its bytes.
CREATE TABLE sysapps (
  Type VARCHAR(255) NOT NULL PRIMARY KEY,
  CRC INT UNSIGNED NULL,
  Data LONGBLOB NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Design documents: the thirty columns of the loader in its order, then the columns of single
-- statements.
CREATE TABLE kd_documents (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Type INT UNSIGNED NULL,
  SubType INT UNSIGNED NULL,
  FileType INT UNSIGNED NULL,
  FileName VARCHAR(255) NULL,
  BaseId INT UNSIGNED NULL,
  Status INT UNSIGNED NULL,
  LastComment INT UNSIGNED NULL,
  Data BLOB NULL,
  FriendlyName VARCHAR(255) NULL,
  UserAdded VARCHAR(255) NULL,
  DateAdded DATETIME NULL,
  DateFinished DATETIME NULL,
  DateAccepted DATETIME NULL,
  CatTreeId INT UNSIGNED NULL,
  Size INT NULL,
  CRC INT UNSIGNED NULL,
  archived SMALLINT NULL DEFAULT 0,
  modification INT NULL DEFAULT 0,
  version INT NULL DEFAULT 0,
  DateModif DATETIME NULL,
  ParentId INT UNSIGNED NULL,
  hash VARCHAR(64) NULL,
  IsTemplate SMALLINT NULL,
  PrinterId INT UNSIGNED NULL,
  NetworkPath VARCHAR(1024) NULL,
  ProductType INT UNSIGNED NULL,
  ProductId INT UNSIGNED NULL,
  ExtendedFriendlyName VARCHAR(255) NULL,
  ProductId2 INT UNSIGNED NULL,
  CatTreePath TEXT NULL,
  Content LONGBLOB NULL,
  NotifyUsers BLOB NULL,
  LastUpdateCheck DATETIME NULL,
  LastFileDate DATETIME NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Checked-out documents, read with SELECT * by position: Id, DocId, then the user, the time
-- and a text (names of the project).
CREATE TABLE kd_editdocs (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  DocId INT UNSIGNED NULL,
  UserId INT UNSIGNED NULL,
  EditTime DATETIME NULL,
  Note VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Subcategories by position: Id, Name, CatId, the second and the first further text.
CREATE TABLE kd_subcategories (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Name VARCHAR(255) NULL,
  CatId INT UNSIGNED NULL,
  Text2 VARCHAR(255) NULL,
  Text1 VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Specifications by position: columns 0 to 9 of the loader (names of the project but Id).
CREATE TABLE kd_spec (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Value1 INT UNSIGNED NULL,
  Text2 VARCHAR(255) NULL,
  Data BLOB NULL,
  RefId INT UNSIGNED NULL,
  Text5 VARCHAR(255) NULL,
  Date6 DATETIME NULL,
  Text7 VARCHAR(255) NULL,
  Date8 DATETIME NULL,
  Flag9 SMALLINT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE kd_authgroups (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  GroupValue INT UNSIGNED NULL,
  Name VARCHAR(255) NULL,
  Data BLOB NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Type links: a value, the production document type and the design subtypes ("3,5").
CREATE TABLE kd_to_rm (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  RmTypeId INT UNSIGNED NULL,
  SubTypes TEXT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Acceptance journal by position: column 6 DeadLine, column 8 Received.
CREATE TABLE kd_acceptionjournal (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  DocId INT UNSIGNED NULL,
  ItemId INT UNSIGNED NULL,
  ItemType INT UNSIGNED NULL,
  Created DATETIME NULL,
  Accepted DATETIME NULL,
  DeadLine DATETIME NULL,
  ActionType INT UNSIGNED NULL,
  Received DATETIME NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE kd_categories (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Value1 INT UNSIGNED NULL,
  Value2 INT UNSIGNED NULL,
  Text1 VARCHAR(255) NULL,
  Text2 VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Notifications: the named columns, then the user and the time (names of the project).
CREATE TABLE kd_notifications (
  Id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  NotificationType INT UNSIGNED NULL,
  ObjectId INT UNSIGNED NULL,
  NotificationText TEXT NULL,
  UserId INT UNSIGNED NULL,
  NotificationTime DATETIME NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE kd_usernotifications (
  UserId INT UNSIGNED NULL,
  NotificationId INT UNSIGNED NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
