#include "db/columndefs.h"
#include "db/engine/error.h"
#include "db/engine/postgres/pgdriver.h"
#include "db/engine/postgres/server.h"
#include "support/testserver.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>
#include <optional>

using namespace jet;
using db::columns::column;

namespace {

// The error the work raises; the test fails when it raises none.
Error errorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const Error &e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return Error(0, {});
}

// A database of its own on the server of NORVA_TEST_PG, dropped afterwards.
class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = QString::fromUtf8(testing_support::testServerConninfo());
        // A locale that sorts otherwise than by code point, as a hospital's may.
        database.emplace(server.toUtf8(), "LOCALE_PROVIDER icu ICU_LOCALE 'und'");
        name = QString::fromUtf8(database->name());
        address = QString::fromUtf8(database->conninfo());
        driver = openServer(address);
        pg = static_cast<postgres::PgDriver *>(driver.get());
    }
    // On a connection of its own, as another workstation's.
    void admin(const QString &sql) { database->exec(sql.toUtf8()); }
    QVariant scalar(const QString &sql)
    {
        auto r = driver->prepare(sql);
        return r->step() ? r->column(0) : QVariant();
    }

    QString server, name, address;
    std::optional<testing_support::ServerDatabase> database;
    std::unique_ptr<Driver> driver;
    postgres::PgDriver *pg = nullptr;
};

TableDef everyType()
{
    TableDef t;
    t.name = QStringLiteral("患者情報");
    ColumnDef id = column(QStringLiteral("患者ID"), DataType::Long);
    id.autoIncrement = true;
    id.nullable = false;
    ColumnDef name = column(QStringLiteral("氏名"), DataType::Text, 40, QStringLiteral("未入力"));
    name.allowZeroLength = false;
    ColumnDef ward = column(QStringLiteral("病棟"), DataType::Integer, 0, 1);
    ward.nullable = false;
    t.columns = {id, name, ward, column(QStringLiteral("体重"), DataType::Double), column(QStringLiteral("措置"), DataType::YesNo, 0, -1),
                 column(QStringLiteral("区分"), DataType::FixedText, 2), column(QStringLiteral("経過"), DataType::Memo, 4000),
                 column(QStringLiteral("入院日"), DataType::Date)};
    t.indexes = {IndexDef{QStringLiteral("PrimaryKey"), {QStringLiteral("患者ID")}, true, true},
                 IndexDef{QStringLiteral("氏名"), {QStringLiteral("氏名")}, false, false}};
    return t;
}

} // namespace

TEST(ServerAddress, IsToldFromAPathAndNamedWithoutItsPassword)
{
    EXPECT_TRUE(isServerAddress(QStringLiteral("postgresql://nurse@ward.example:5433/ledger?sslmode=verify-full")));
    EXPECT_TRUE(isServerAddress(QStringLiteral("host=ward.example dbname=ledger")));
    EXPECT_FALSE(isServerAddress(QStringLiteral("/home/ward/norva2000.mdb")));
    EXPECT_FALSE(isServerAddress(QStringLiteral("C:\\data\\a=b\\norva2000.mdb")));
    EXPECT_FALSE(isServerAddress(QStringLiteral("/srv/x=1/norva.mdb")));
    EXPECT_FALSE(isServerAddress(QStringLiteral("C:\\Program Files\\NORVA\\a=b.mdb")));
    // A misspelt keyword string is still a server's address, and its refusal quotes none of it.
    EXPECT_TRUE(isServerAddress(QStringLiteral("host=ward password=my secret")));
    EXPECT_FALSE(errorOf([] { openServer(QStringLiteral("host=ward password=my secret")); }).description().contains(QStringLiteral("secret")));

    EXPECT_EQ(describeServer(QStringLiteral("postgresql://nurse:s3cret@ward.example:5433/ledger")), QStringLiteral("ward.example:5433/ledger"));
    EXPECT_EQ(describeServer(QStringLiteral("host=ward.example password=s3cret dbname=ledger")), QStringLiteral("ward.example:5432/ledger"));
    EXPECT_EQ(describeServer(QStringLiteral("host=/run/pg port=6000 dbname=ledger")), QStringLiteral("ソケット /run/pg:6000/ledger"));
    EXPECT_EQ(describeServer(QStringLiteral("host=::1 user=ward")), QStringLiteral("[::1]:5432/ward"));
}

TEST_F(ServerTest, ColumnsReadBackAsTheyWereDefinedAndValuesRoundTrip)
{
    driver->createTable(everyType());
    const QList<ColumnDef> defined = everyType().columns;
    const QList<ColumnDef> read = driver->columns(QStringLiteral("患者情報"));
    ASSERT_EQ(read.size(), defined.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(read[i].name.toStdString());
        EXPECT_EQ(read[i].name, defined[i].name);
        EXPECT_EQ(read[i].type, defined[i].type);
        EXPECT_EQ(read[i].definedSize, defined[i].definedSize);
        EXPECT_EQ(read[i].nullable, defined[i].nullable && defined[i].type != DataType::YesNo);
        EXPECT_EQ(read[i].allowZeroLength, defined[i].allowZeroLength);
        EXPECT_EQ(read[i].autoIncrement, defined[i].autoIncrement);
        EXPECT_EQ(read[i].defaultValue.toString(), defined[i].defaultValue.toString());
    }
    EXPECT_EQ(driver->indexes(QStringLiteral("患者情報")), (QStringList{QStringLiteral("PrimaryKey"), QStringLiteral("氏名")}));
    EXPECT_EQ(driver->rowKeyColumn(QStringLiteral("患者情報")), QStringLiteral("患者ID"));

    const QDateTime admitted(QDate(2024, 2, 29), QTime(23, 59, 59));
    const QVariantList values{QStringLiteral("山田\t花子\\"), 3, 61.25, -1, QStringLiteral("A"), QStringLiteral("経過\n二行"), admitted};
    const QList<ColumnDef> types = read.mid(1);
    auto insert = driver->prepare(QStringLiteral("INSERT INTO \"患者情報\" (\"氏名\", \"病棟\", \"体重\", \"措置\", \"区分\", \"経過\", \"入院日\") "
                                                 "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < values.size(); ++i)
            insert->bind(i + 1, driver->toStorage(round == 0 ? values[i] : QVariant(), types[i].type, true));
        if (round == 1) {
            insert->bind(2, 1);
            insert->bind(4, false);
        }
        EXPECT_FALSE(insert->step());
        EXPECT_EQ(insert->changes(), 1);
        insert->reset();
    }
    auto select = driver->prepare(QStringLiteral("SELECT * FROM \"患者情報\" ORDER BY 1"));
    ASSERT_TRUE(select->step());
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(driver->fromStorage(select->column(i + 1), types[i].type, true), values[i]) << i;
    ASSERT_TRUE(select->step());
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(driver->fromStorage(select->column(i + 1), types[i].type, true).isNull(), i != 1 && i != 3) << i;
    EXPECT_EQ(driver->fromStorage(select->column(4), DataType::YesNo, true), 0);
    EXPECT_FALSE(select->step());

    // Text sorts by code point whatever the database's locale.
    driver->exec(QStringLiteral("INSERT INTO \"患者情報\" (\"氏名\") VALUES ('b'), ('B'), ('あ'), ('ア')"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT string_agg(\"氏名\", '' ORDER BY \"氏名\") FROM \"患者情報\" WHERE \"患者ID\" > 2")),
              QStringLiteral("Bbあア"));
    EXPECT_EQ(scalar(QStringLiteral("SHOW search_path")), QStringLiteral("public, jet"));
    EXPECT_EQ(scalar(QStringLiteral("SHOW application_name")), QStringLiteral("norva"));
}

TEST_F(ServerTest, AStoredQueryKeepsItsJetTextAndIsReplacedInPlace)
{
    driver->createTable(everyType());
    const QString jet = QStringLiteral("SELECT 患者ID, 氏名 FROM 患者情報 WHERE 病棟 = 2");
    driver->storeView(QStringLiteral("措置患者"), jet);
    driver->exec(QStringLiteral("CREATE VIEW \"件数\" AS SELECT count(*) AS n FROM \"措置患者\""));
    const QString narrower = QStringLiteral("SELECT 患者ID, 氏名 FROM 患者情報 WHERE 病棟 = 1");
    driver->storeView(QStringLiteral("措置患者"), narrower);
    EXPECT_EQ(driver->viewText(QStringLiteral("措置患者")), narrower);
    EXPECT_EQ(driver->views(), (QStringList{QStringLiteral("件数"), QStringLiteral("措置患者")}));
    driver->exec(QStringLiteral("INSERT INTO \"患者情報\" (\"病棟\") VALUES (1)"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT n FROM \"件数\"")), 1);
    EXPECT_EQ(errorOf([&] { driver->storeView(QStringLiteral("患者情報"), jet); }).number(), err::GeneralFailure);
    driver->exec(QStringLiteral("DROP VIEW \"件数\""));
    driver->dropView(QStringLiteral("措置患者"));
    EXPECT_TRUE(driver->viewText(QStringLiteral("措置患者")).isEmpty());
}

// The server indexes a date span that a stored query tests, out of sight of
// the ledger's own indexes; a ledger of an older edition gets the index, and
// the view written anew, when it is brought up to date.
TEST_F(ServerTest, ASpanAStoredQueryTestsIsIndexedAlsoInALedgerOfAnOlderEdition)
{
    database->installJetFunctions();
    driver->exec(QStringLiteral("CREATE TABLE \"入退院情報\" (\"入退院ID\" serial PRIMARY KEY, \"入院日\" timestamp, \"退院日\" timestamp); "
                                "INSERT INTO \"入退院情報\" (\"入院日\", \"退院日\") VALUES (current_date - 1, NULL), "
                                "(current_date - 3, current_date), (current_date - 3, current_date - 1), (NULL, NULL), "
                                "(current_date + 1, NULL)"));
    driver->storeView(QStringLiteral("在院"),
                      QStringLiteral("SELECT 入退院ID FROM 入退院情報 WHERE DateDiff('d', 入院日, Now()) >= 0 AND "
                                     "(DateDiff('d', 退院日, Now()) <= 0 OR DateDiff('d', 退院日, Now()) Is Null)"));
    const QString indexed = QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname = '入退院情報#入院日~退院日'");
    const QString current = QStringLiteral("SELECT count(*) FROM \"在院\"");
    EXPECT_EQ(scalar(indexed), 1);
    EXPECT_EQ(scalar(current), 2);
    EXPECT_EQ(driver->indexDefinitions(QStringLiteral("入退院情報")).size(), 1);

    admin(QStringLiteral("DROP INDEX \"入退院情報#入院日~退院日\"; "
                         "CREATE OR REPLACE VIEW \"在院\" AS SELECT \"入退院ID\" FROM \"入退院情報\"; "
                         "COMMENT ON SCHEMA jet IS 'jet functions 2026-01-01'; "
                         "INSERT INTO jet_queries VALUES ('読めない', 'SELECT FROM')"));
    EXPECT_EQ(scalar(current), 5);
    pg->updateServerSide();
    EXPECT_EQ(scalar(indexed), 1);
    EXPECT_EQ(scalar(current), 2);
}

TEST_F(ServerTest, ATableWithoutAnIntegerKeyIsAddressedByAHiddenOne)
{
    TableDef t;
    t.name = QStringLiteral("検査情報");
    t.columns = {column(QStringLiteral("カルテID"), DataType::Long), column(QStringLiteral("検査名"), DataType::Text, 50)};
    driver->createTable(t);
    t.name = QStringLiteral("病院名");
    t.indexes = {IndexDef{QStringLiteral("PrimaryKey"), {QStringLiteral("カルテID"), QStringLiteral("検査名")}, true, true}};
    driver->createTable(t);
    for (const QString &table : {QStringLiteral("検査情報"), QStringLiteral("病院名")}) {
        EXPECT_EQ(driver->columns(table).size(), 2);
        EXPECT_EQ(driver->rowKeyColumn(table), QStringLiteral("jet_rowid"));
        for (int i = 1; i <= 2; ++i)
            EXPECT_EQ(driver->insert(table, {QStringLiteral("カルテID"), QStringLiteral("検査名")}, {7, QString::number(i)}), i);
    }
    EXPECT_EQ(driver->insert(QStringLiteral("検査情報"), {}, {}), 3);
    // Nor does a stored query show it, also over two such tables.
    driver->storeView(QStringLiteral("検査一覧"), QStringLiteral("SELECT 検査情報.*, 病院名.検査名 AS 名 FROM 検査情報, 病院名"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_name = '検査一覧'")), 3);
    EXPECT_TRUE(driver->indexes(QStringLiteral("検査情報")).isEmpty());
    EXPECT_EQ(driver->indexes(QStringLiteral("病院名")), QStringList{QStringLiteral("PrimaryKey")});

    // A table made anew by SQL is addressed by its new key, not the one read before.
    driver->exec(QStringLiteral("DROP VIEW \"検査一覧\"; DROP TABLE \"検査情報\""));
    driver->prepare(QStringLiteral("CREATE TABLE \"検査情報\" (k integer PRIMARY KEY)"))->step();
    EXPECT_EQ(driver->rowKeyColumn(QStringLiteral("検査情報")), QStringLiteral("k"));
}

TEST_F(ServerTest, TransactionsAndSavepointsKeepWhatWasCommittedOnly)
{
    driver->exec(QStringLiteral("CREATE TABLE t (k integer PRIMARY KEY)"));
    driver->begin();
    EXPECT_TRUE(driver->inTransaction());
    driver->exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    driver->savepoint(QStringLiteral("level 1"));
    driver->exec(QStringLiteral("INSERT INTO t VALUES (2)"));
    driver->rollbackToSavepoint(QStringLiteral("level 1"));
    // The level ended with its undoing.
    EXPECT_NE(errorOf([&] { driver->releaseSavepoint(QStringLiteral("level 1")); }).number(), 0);
    driver->rollback();
    driver->begin();
    driver->exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    driver->commit();
    EXPECT_FALSE(driver->inTransaction());
    EXPECT_EQ(scalar(QStringLiteral("SELECT string_agg(k::text, ',') FROM t")), QStringLiteral("1"));

    // A failure aborts the transaction: it still has to be rolled back, and
    // committing it must not report success.
    driver->begin();
    driver->exec(QStringLiteral("INSERT INTO t VALUES (3)"));
    EXPECT_EQ(errorOf([&] { driver->exec(QStringLiteral("INSERT INTO t VALUES (1)")); }).cause(), Cause::Constraint);
    EXPECT_TRUE(driver->inTransaction());
    EXPECT_EQ(errorOf([&] { driver->commit(); }).number(), err::GeneralFailure);
    EXPECT_FALSE(driver->inTransaction());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM t")), 1);
    EXPECT_EQ(errorOf([&] { driver->commit(); }).number(), err::GeneralFailure);
}

TEST_F(ServerTest, FailuresCarryTheirNumberAndCause)
{
    driver->createTable(everyType());
    EXPECT_EQ(errorOf([&] { driver->prepare(QStringLiteral("SELECT * FROM \"無い表\""))->step(); }).number(), err::TableMissing);
    EXPECT_EQ(errorOf([&] { driver->prepare(QStringLiteral("SELECT \"無い列\" FROM \"患者情報\""))->step(); }).number(), err::ColumnMissing);
    EXPECT_EQ(errorOf([&] { driver->exec(QStringLiteral("SELEC 1")); }).number(), err::SyntaxError);
    EXPECT_EQ(errorOf([&] { driver->exec(QStringLiteral("INSERT INTO \"患者情報\" (\"氏名\") VALUES ('')")); }).cause(), Cause::Constraint);
    EXPECT_EQ(errorOf([&] { driver->exec(QStringLiteral("INSERT INTO \"患者情報\" (\"区分\") VALUES ('ABC')")); }).number(),
              err::FieldTooSmall);
    EXPECT_EQ(errorOf([&] { driver->appendColumn(QStringLiteral("患者情報"), column(QStringLiteral("氏名"), DataType::Text, 5)); }).number(),
              err::FieldDefinedTwice);

    const Error missing = errorOf([&] { openServer(QString::fromUtf8(testing_support::withDatabase(server.toUtf8(), "norva_no_such_database"))); });
    EXPECT_EQ(missing.number(), err::FileNotFound);
    EXPECT_TRUE(missing.description().contains(QStringLiteral("/norva_no_such_database"))) << missing.description().toStdString();
    const Error refused = errorOf([&] { openServer(address + QStringLiteral(" password=wrong-secret passfile=/nonexistent")); });
    EXPECT_EQ(refused.cause(), Cause::Authentication);
    EXPECT_FALSE(refused.description().contains(QStringLiteral("wrong-secret")));
    // sslmode is libpq's to honour: a server without TLS is refused when it is required.
    EXPECT_EQ(errorOf([&] { openServer(address + QStringLiteral(" sslmode=require")); }).cause(), Cause::ConnectionLost);
    const Error unreachable = errorOf([&] { openServer(QStringLiteral("host=127.0.0.1 port=1 dbname=x connect_timeout=3")); });
    EXPECT_EQ(unreachable.cause(), Cause::ConnectionLost);
    EXPECT_TRUE(unreachable.description().contains(QStringLiteral("127.0.0.1:1/x")));

    // The server ends the session: the next statement says so, and the
    // connection is no longer offered for reuse; readying it for reuse, as a
    // window does when it closes, throws nothing.
    EXPECT_TRUE(driver->isUsable());
    const QVariant pid = scalar(QStringLiteral("SELECT pg_backend_pid()"));
    admin(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid.toLongLong()));
    EXPECT_EQ(errorOf([&] { scalar(QStringLiteral("SELECT 1")); }).cause(), Cause::ConnectionLost);
    EXPECT_FALSE(driver->inTransaction());
    EXPECT_FALSE(driver->isUsable());
    driver->resetForReuse();
}

TEST_F(ServerTest, APasswordAskedForIsKeptForTheProcessOnly)
{
    // Without the password file the server's demand reaches the prompt.
    const QString withoutFile = address + QStringLiteral(" passfile=/nonexistent");
    QStringList asked;
    setPasswordPrompt([&](const QString &server) -> std::optional<QString> {
        asked.append(server);
        return std::nullopt;
    });
    EXPECT_EQ(errorOf([&] { openServer(withoutFile); }).cause(), Cause::Authentication);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].endsWith(QStringLiteral("/") + name));
    setPasswordPrompt([&](const QString &) -> std::optional<QString> { return QStringLiteral("wrong-secret"); });
    EXPECT_EQ(errorOf([&] { openServer(withoutFile); }).cause(), Cause::Authentication);

    QFile passwords(qEnvironmentVariable("PGPASSFILE"));
    if (passwords.open(QIODevice::ReadOnly)) {
        const QString password = QString::fromUtf8(passwords.readLine().trimmed()).section(QLatin1Char(':'), 4);
        int prompts = 0;
        setPasswordPrompt([&](const QString &) -> std::optional<QString> {
            ++prompts;
            return password;
        });
        EXPECT_NO_THROW(openServer(withoutFile));
        EXPECT_NO_THROW(openServer(withoutFile));
        EXPECT_EQ(prompts, 1);
    }
    setPasswordPrompt({});
}

TEST_F(ServerTest, AStatementKeptPreparedSeesColumnsAddedSince)
{
    driver->exec(QStringLiteral("CREATE TABLE t (k integer PRIMARY KEY); INSERT INTO t VALUES (1)"));
    auto all = driver->prepare(QStringLiteral("SELECT * FROM t"));
    ASSERT_TRUE(all->step());
    all->reset();
    // Added by another workstation, and by this one.
    admin(QStringLiteral("ALTER TABLE t ADD COLUMN a integer"));
    ASSERT_TRUE(all->step());
    EXPECT_EQ(all->columnCount(), 2);
    all->reset();
    driver->appendColumn(QStringLiteral("t"), column(QStringLiteral("b"), DataType::Long));
    ASSERT_TRUE(all->step());
    EXPECT_EQ(all->columnCount(), 3);
    all->reset();
    // Inside a transaction, where the statement cannot be tried again.
    driver->begin();
    driver->prepare(QStringLiteral("ALTER TABLE t ADD COLUMN c integer"))->step();
    ASSERT_TRUE(all->step());
    EXPECT_EQ(all->columnCount(), 4);
    all->reset();
    driver->exec(QStringLiteral("ALTER TABLE t ADD COLUMN d integer"));
    ASSERT_TRUE(all->step());
    EXPECT_EQ(all->columnCount(), 5);
    driver->commit();
}

TEST_F(ServerTest, AChangeOfTheSchemaInPlainSqlIsAnnouncedToOtherConnectionsWithItsCommitOnly)
{
    admin(QStringLiteral("LISTEN jet_schema_changed"));
    // What the other connection has heard by the end of its next statement.
    const auto heard = [this] {
        admin(QStringLiteral("SELECT 1"));
        int notices = 0;
        for (PGnotify *notice; (notice = PQnotifies(database->connection())); PQfreemem(notice))
            ++notices;
        return notices;
    };
    driver->prepare(QStringLiteral("CREATE TABLE t (k integer)"))->step();
    EXPECT_EQ(heard(), 1);
    EXPECT_THROW(driver->exec(QStringLiteral("CREATE TABLE t (k integer)")), Error);
    EXPECT_EQ(heard(), 0);
    driver->begin();
    driver->exec(QStringLiteral("DROP TABLE t"));
    EXPECT_EQ(heard(), 0);
    driver->commit();
    EXPECT_EQ(heard(), 1);
}

TEST_F(ServerTest, LargeResultsStreamAndGiveWayToOtherStatements)
{
    const auto residentBytes = [] {
        QFile statm(QStringLiteral("/proc/self/statm"));
        statm.open(QIODevice::ReadOnly);
        return statm.readAll().split(' ').value(1).toLongLong() * 4096;
    };
    // 120 MB of rows, read without holding them.
    auto rows = driver->prepare(QStringLiteral("SELECT g, repeat('x', 400) FROM generate_series(1, 300000) g"));
    const qint64 before = residentBytes();
    qint64 count = 0, sum = 0, peak = 0;
    while (rows->step()) {
        sum += rows->column(0).toLongLong();
        if (++count % 10000 == 0)
            peak = std::max(peak, residentBytes() - before);
    }
    EXPECT_EQ(count, 300000);
    EXPECT_EQ(sum, 300000LL * 300001 / 2);
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer keeps freed memory aside, so that under it the
    // resident size says nothing of what the read holds.
    EXPECT_LT(peak, 40 << 20);
#endif

    // Another statement in the middle of a read leaves the read whole.
    rows = driver->prepare(QStringLiteral("SELECT g FROM generate_series(1, 5000) g"));
    for (count = 0; rows->step();) {
        EXPECT_EQ(rows->column(0), ++count);
        if (count == 1000) {
            EXPECT_EQ(scalar(QStringLiteral("SELECT 41 + 1")), 42);
        }
    }
    EXPECT_EQ(count, 5000);
    // A read left unfinished frees the connection.
    rows->reset();
    ASSERT_TRUE(rows->step());
    rows->reset();
    EXPECT_EQ(scalar(QStringLiteral("SELECT 'ok'")), QStringLiteral("ok"));
}

TEST_F(ServerTest, CopyLoadsRowsWholeOrNotAtAll)
{
    driver->createTable(everyType());
    const QStringList names{QStringLiteral("患者ID"), QStringLiteral("氏名"), QStringLiteral("病棟"), QStringLiteral("経過"), QStringLiteral("入院日")};
    int n = 0;
    const qint64 loaded = pg->copyRows(QStringLiteral("患者情報"), names, [&](QVariantList &row) {
        if (++n > 20000)
            return false;
        row = {n * 2, QStringLiteral("患者\t%1\\N").arg(n), n % 3, n % 2 ? QVariant() : QVariant(QStringLiteral("a\r\nb")),
               QDateTime(QDate(2020, 1, 1).addDays(n % 1000), QTime(8, 30))};
        return true;
    });
    EXPECT_EQ(loaded, 20000);
    auto back = driver->prepare(QStringLiteral("SELECT \"氏名\", \"経過\", \"入院日\" FROM \"患者情報\" WHERE \"患者ID\" IN (2, 4) ORDER BY 1"));
    ASSERT_TRUE(back->step());
    EXPECT_EQ(back->column(0), QStringLiteral("患者\t1\\N"));
    EXPECT_TRUE(back->column(1).isNull());
    EXPECT_EQ(back->column(2), QDateTime(QDate(2020, 1, 2), QTime(8, 30)));
    ASSERT_TRUE(back->step());
    EXPECT_EQ(back->column(1), QStringLiteral("a\r\nb"));
    // The AutoNumber goes on after the highest value loaded.
    driver->exec(QStringLiteral("INSERT INTO \"患者情報\" (\"氏名\") VALUES ('次')"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT max(\"患者ID\") FROM \"患者情報\"")), 40001);

    // A row that does not fit abandons the load; the connection goes on.
    n = 0;
    EXPECT_EQ(errorOf([&] {
                  pg->copyRows(QStringLiteral("患者情報"), {QStringLiteral("氏名")}, [&](QVariantList &row) {
                      row = {++n != 5000 ? QVariant(QStringLiteral("x")) : QVariant(QStringLiteral("長すぎる名前").repeated(10))};
                      return n < 6000;
                  });
              }).number(),
              err::FieldTooSmall);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM \"患者情報\"")), 20001);
}
