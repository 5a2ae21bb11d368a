#pragma once

#include "SubscriptionRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;

// A table file that cannot be read or written, or an SQLite failure.
class TableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The subscription table DBsT: an in-memory SQLite database holding the one table "DBsT" with the
// eighteen fields in their stored order. Table order is insertion order. The file form (DBsT.CDS,
// Tmp.CDS) is the SQLite database file itself.
//
// Filters are named operations with bound values; no filter or SQL text is ever made from input.
// Text comparisons ignore letter case for every script (Qt's case folding); ControlPwd is compared
// exactly and no value is ever matched as a pattern. A filter is a snapshot of the matching
// records in table order with a current record, as the pages use it.
class SubscriptionTable {
public:
    // An empty, open table.
    SubscriptionTable();
    ~SubscriptionTable();
    SubscriptionTable(const SubscriptionTable&) = delete;
    SubscriptionTable& operator=(const SubscriptionTable&) = delete;

    // Replaces the contents with a table file; throws TableError (the table is then empty) when
    // the file cannot be read or is not a subscription table.
    void LoadFromFile(const QString& path);
    void LoadFromBytes(const QByteArray& bytes);
    // Writes the table file, readable by the user only; throws TableError.
    void SaveToFile(const QString& path) const;
    QByteArray SaveToBytes() const;

    // Removes every record and clears the filter.
    void EmptyDataSet();

    // The five filters. Each makes the first matching record current.
    void SetEmailFilter(const QString& email);
    void SetAccountFilter(const QString& email, const QString& controlPwd);
    void SetDatabaseFilter(const QString& db);
    // Registration / VAT number used by a database other than db?
    void SetRegistrationFilter(const QString& regNbr, const QString& db);
    void SetVatFilter(const QString& vatNbr, const QString& db);
    // Back to the whole table, first record current.
    void ClearFilter();
    bool Filtered() const { return filtered_; }

    // Records passing the filter (all records without one).
    int RecordCount() const { return int(view_.size()); }
    bool IsEmpty() const { return view_.empty(); }
    // DB values of the passing records, in table order.
    QStringList DatabaseNames() const;

    // Cursor over the passing records.
    void First() { pos_ = 0; }
    void Next();
    bool Eof() const { return pos_ >= view_.size(); }
    // The current record; nullopt at Eof or in an empty view.
    std::optional<SubscriptionRecord> Current() const;
    // Writes the record over the current one (edit and post); texts are cut to their field sizes.
    // Throws TableError when there is no current record.
    void Post(const SubscriptionRecord& record);
    // Adds a record at the end of the table and makes it current (the filter is cleared first, as
    // the pages always do before they append).
    void Append(const SubscriptionRecord& record);

    // Every record in table order, ignoring the filter.
    QList<SubscriptionRecord> Records() const;
    int TotalCount() const;

    // Converts DB and ControlPwd of every record from / to the server's digit-group form. Decoding
    // is all or nothing: a group that is not a number throws DigitGroupError and changes nothing.
    void DecodeServerForm();
    void EncodeServerForm();

    // Puts record into the table: over the first record whose DB equals its DB (letter case
    // ignored), or appended when there is none. Clears the filter.
    void PutRecord(const SubscriptionRecord& record);
    // The same for a table kept in server form: record is in plain form and is stored encoded, over
    // the first record whose decoded DB equals its DB. Other records are left exactly as they are.
    void PutServerRecord(const SubscriptionRecord& record);
    // The record of db (decoded DB equal, letter case ignored) of a table kept in server form, in
    // plain form; nullopt when there is none.
    std::optional<SubscriptionRecord> FindServerRecord(const QString& db) const;
    // Whether a table kept in server form holds this registration / VAT number (cut to its field's
    // size) under a database other than db (decoded DB; letter case ignored throughout, as the
    // registration and VAT filters compare).
    bool ServerRegistrationUsed(const QString& regNbr, const QString& db) const;
    bool ServerVatUsed(const QString& vatNbr, const QString& db) const;

    // Keeps the records as they are now as the fetched state (after a fetch); FetchedRecord gives
    // the fetched state of the current record, nullopt for a record appended since.
    void MarkFetched();
    std::optional<SubscriptionRecord> FetchedRecord() const;
    // The table file as fetched, in plain form with its generation (empty: nothing fetched).
    const QByteArray& FetchedImage() const { return fetched_; }

    // Generation of the table file: one more on every replace of the server's table, so the newest
    // of several complete copies can be told. 0 for a table that never had one.
    qint64 Generation() const;
    void SetGeneration(qint64 generation);
    // The generation from the first 100 bytes of a table file (the database header), without
    // loading it; no value when they are not such a header.
    static std::optional<qint64> HeaderGeneration(const QByteArray& header);

    // Which replace wrote the table file: its generation and a random stamp of that replace.
    // Two replaces can give one generation (one of them merged onto an older copy of a damaged
    // table), never one stamp; a table from before stamps carries 0.
    struct Version {
        qint64 generation = 0;
        quint32 stamp = 0;
        bool operator==(const Version&) const = default;
    };
    Version TableVersion() const;
    // Sets the generation and a new random stamp: the table as one replace writes it.
    void SetNextVersion(qint64 generation);
    // The version from the first 100 bytes of a table file, as HeaderGeneration.
    static std::optional<Version> HeaderVersion(const QByteArray& header);

private:
    struct Db;
    std::unique_ptr<Db> db_;
    std::vector<qint64> view_; // rowids passing the filter, in table order
    QByteArray fetched_;       // the table file as fetched (empty: nothing fetched)
    size_t pos_ = 0;
    bool filtered_ = false;

    // A fresh in-memory connection, hardened and with the table functions; no table in it yet.
    static std::unique_ptr<Db> OpenConnection();
    // Takes db as the table's connection, with no filter, cursor or fetched file.
    void Reset(std::unique_ptr<Db> db);
    // The file of an empty table.
    static const QByteArray& EmptyImage();
    // Puts the size bytes fill writes into db as its database.
    static void LoadInto(const Db& db, const std::function<bool(unsigned char*, qint64)>& fill, qint64 size);
    void CreateEmpty();
    void Deserialize(const std::function<bool(unsigned char*, qint64)>& fill, qint64 size);
    void CheckLayout();
    void RunFilter(const char* where, std::initializer_list<QString> values);
    void WriteRow(qint64 rowid, const SubscriptionRecord& record);
    qint64 InsertRow(const SubscriptionRecord& record);
    void ConvertServerForm(const char* function);
    void PutAt(const char* where, const QString& db, const SubscriptionRecord& record);
    bool ServerNumberUsed(const char* where, const QString& number, const QString& db) const;
};
