// Accounts and operators outside the login sheet: password hashing (Argon2id
// through libsodium), and provisioning of a company account with its first
// operator, as the command line does it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/db/connection.h"

namespace sb::session {

// How much work a new password hash costs. kInteractive is what a real
// installation uses; kMinimum is for tests only.
enum class HashCost { kInteractive, kMinimum };

class AccountError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An Argon2id hash in the encoded form ("$argon2id$v=19$m=...").
std::string HashPassword(std::string_view password, HashCost cost);
// Whether a stored 密码 is one of our hashes (not text carried over from an
// older installation that stored passwords as typed).
bool IsPasswordHash(std::string_view stored);
// Whether `typed` matches `stored`: a hash is verified; any other stored
// text is compared exactly (in constant time).
bool VerifyPassword(std::string_view stored, std::string_view typed);
// Does the work of verifying a password against a hash of `cost` and
// fails: a login for a name that does not exist takes as long as one with
// a wrong password, so the answer's timing does not tell which names exist.
void VerifyNothing(std::string_view typed, HashCost cost);
// A random password of 16 letters and digits, for a new account.
std::string GeneratePassword();

// Creates an account: its 公司信息 row, its 系统参数 row (every switch
// 'False') and the operator "admin" with `admin_password`, in one
// transaction. AccountError when the account code is empty or already has
// a 公司信息 row or operators.
void CreateAccount(db::Connection& conn, const std::string& code, const std::string& company,
                   const std::string& admin_password, HashCost cost);

// Adds an operator (not disabled unless asked) and returns its ID.
long AddOperator(db::Connection& conn, const std::string& code, const std::string& name,
                 const std::string& password, bool disabled, HashCost cost);

// Sets a new password for the operator `name` of account `code` (name
// compared as the database compares text). AccountError when there is no
// such operator.
void ResetPassword(db::Connection& conn, const std::string& code, const std::string& name,
                   const std::string& password, HashCost cost);

}  // namespace sb::session
