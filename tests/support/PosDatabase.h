#pragma once

#include "base/Text.h"
#include "sync/SyncCycle.h"
#include "sync/WaitingTickets.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// A SQLite POS database for tests, reached through the real SQLite ODBC driver: the
// demonstration POS (sync/DemoPos.h), its tables of tickets and items and its texts, which
// return the same columns as a SQL Server back-end's ticket-list and item queries. The
// tickets table also counts the marks of each ticket (column marcas) for tests that need it.
class PosDatabase {
public:
  struct Ticket {
    std::string folio;
    std::string code; // cfdi_codigo_unico; "NULL" for none
    double saleAmount = 116;
    double tax = 16;
    double taxRate = 0.16;
    std::string paymentForm = "1";
    std::string waiter = "ANA";
    int guests = 2;
    std::string table = "5";
    std::string cutDate = "2023-01-10";
    std::string saleDate = "2023-01-10 13:45:00";
    std::string closedAt = "2023-01-10 14:05:00";
  };
  struct Item {
    std::string code; // the ticket's code, or the composed code of a ticket without one
    std::string name = "CAFE";
    double quantity = 2;
    double unitPrice = 58;
    double amount = 116;
    double taxRate = 0.16;
  };

  // Another program holding the whole database in an exclusive transaction: every read and
  // write of the program waits on it (the driver's busy time-out, 100 s by default) until
  // Release or the end of the object.
  class ExclusiveLock {
  public:
    explicit ExclusiveLock(const PosDatabase& database);
    ~ExclusiveLock() { Release(); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    void Release();
    bool Held() const { return session_ != nullptr; }

  private:
    std::shared_ptr<void> session_;
  };

  // Creates the database file at path, with empty tables.
  explicit PosDatabase(std::string path);

  const std::string& Path() const { return path_; }

  void AddTicket(const Ticket& ticket);
  void AddItem(const Item& item);
  // Runs any SQL on the database (set-up and checks of the tests).
  void Execute(const std::string& sql);
  // The first column of every row of a query, as text (NULL as the empty text).
  std::vector<std::string> Column(const std::string& sql);
  // Whether the ticket with this code has been flagged synchronised.
  bool IsMarked(const std::string& code);
  // How many tickets are flagged.
  int MarkedCount();

  static Sync::TicketList TicketList();
  static Text ItemQuery();
  static Text MarkStatement();
  // The pending tickets, without the list's row limit, in the column "pendientes".
  static Text PendingCountQuery();

  // Runs the cycle the window hands over, with this database's texts in place of the
  // back-end's T-SQL ones and the given bounds on the waits for the service; waiting, when
  // given, replaces the window's set of tickets that wait aside (a test's, on its own clock);
  // listQuery, when given, replaces this database's ticket-list query.
  static Task<Sync::SyncCycleResult> RunCycle(Sync::SyncCycleEnvironment window, Text markStatement,
                                              std::chrono::milliseconds connectTimeLimit,
                                              std::chrono::milliseconds replyTimeLimit,
                                              Sync::WaitingTickets* waiting = nullptr,
                                              const Text* listQuery = nullptr);

private:
  std::string Scalar(const std::string& sql);
  std::string path_;
};
