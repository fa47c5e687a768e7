#pragma once

// A dataset's state, as data-aware controls see it.
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey };

// What the change log holds for one record.
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
