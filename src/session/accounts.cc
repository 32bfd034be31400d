/*
 * Hashes, checks and generates operator passwords through libsodium, and writes accounts and
 * operators to 公司信息, 系统参数 and 用户管理. Each entry point that calls libsodium first runs InitSodium,
 * directly or through HashPassword. VerifyPassword accepts both Argon2id hashes and plain text
 * stored as typed. CreateAccount hashes the admin password before it opens its transaction, so the
 * slow hashing runs outside it.
 */
#include "session/accounts.h"

#include <sodium.h>

#include <cstring>

namespace sb::session {

namespace {

// Encoded Argon2id strings start with this text; IsPasswordHash uses it to tell a hash from plain
// stored text.
constexpr std::string_view kHashPrefix = "$argon2id$";

void InitSodium() {
  if (sodium_init() < 0) throw AccountError("the password library cannot start");
}

}  // namespace

std::string HashPassword(std::string_view password, HashCost cost) {
  InitSodium();
  // kMinimum selects libsodium's smallest work and memory limits; every other cost selects its
  // interactive limits.
  unsigned long long ops = cost == HashCost::kMinimum ? crypto_pwhash_OPSLIMIT_MIN
                                                      : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  size_t mem = cost == HashCost::kMinimum ? crypto_pwhash_MEMLIMIT_MIN
                                          : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  // crypto_pwhash_str_alg writes a NUL-terminated encoded string into this buffer, and the return
  // converts it to std::string.
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw AccountError("not enough memory to hash a password");
  return out;
}

void VerifyNothing(std::string_view typed, HashCost cost) {
  // One hash per cost, made on first use and never changed afterwards.
  auto stored_for = [](HashCost c) -> const std::string& {
    if (c == HashCost::kMinimum) {
      static const std::string minimum = HashPassword("", HashCost::kMinimum);
      return minimum;
    }
    static const std::string interactive = HashPassword("", HashCost::kInteractive);
    return interactive;
  };
  const std::string& stored = stored_for(cost);
  // The answer is known: the same work is what counts.
  if (crypto_pwhash_str_verify(stored.c_str(), typed.data(), typed.size()) == 0) return;
}

bool IsPasswordHash(std::string_view stored) { return stored.starts_with(kHashPrefix); }

bool VerifyPassword(std::string_view stored, std::string_view typed) {
  InitSodium();
  if (IsPasswordHash(stored)) {
    std::string s(stored);  // libsodium wants a terminated string
    return crypto_pwhash_str_verify(s.c_str(), typed.data(), typed.size()) == 0;
  }
  // sodium_memcmp needs two buffers of the same length, so texts of different length fail here
  // without a byte comparison.
  if (stored.size() != typed.size()) return false;
  return sodium_memcmp(stored.data(), typed.data(), stored.size()) == 0;
}

std::string GeneratePassword() {
  InitSodium();
  static constexpr char kChars[] =
      "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
  std::string out;
  for (int i = 0; i < 16; ++i) out += kChars[randombytes_uniform(sizeof(kChars) - 1)];
  return out;
}

long AddOperator(db::Connection& conn, const std::string& code, const std::string& name,
                 const std::string& password, bool disabled, HashCost cost) {
  db::Recordset rs = conn.Read(db::Sql(
      "INSERT INTO 用户管理 (用户名, 密码, 禁用, 授权码) VALUES (?, ?, ?, ?) RETURNING ID",
      {name, HashPassword(password, cost), disabled ? "True" : "False", code}));
  return static_cast<long>(rs.Field(0).ToInt());
}

void CreateAccount(db::Connection& conn, const std::string& code, const std::string& company,
                   const std::string& admin_password, HashCost cost) {
  if (code.empty()) throw AccountError("the account code is empty");
  std::string hash = HashPassword(admin_password, cost);
  conn.InTransaction([&] {
    // This count runs inside the transaction before any insert. A code found in either table
    // throws, so nothing is written.
    db::Recordset seen = conn.Read(db::Sql(
        "SELECT (SELECT COUNT(*) FROM 公司信息 WHERE 授权码=?) + "
        "(SELECT COUNT(*) FROM 用户管理 WHERE 授权码=?)",
        {code, code}));
    if (seen.Field(0).ToInt() != 0) throw AccountError("account " + code + " exists already");
    conn.Execute(db::Sql("INSERT INTO 公司信息 (公司名称, 授权码) VALUES (?, ?)", {company, code}));
    conn.Execute(db::Sql(
        "INSERT INTO 系统参数 (出库数量大于库存数量给出提示, 显示库存上下限报警窗口, "
        "单据保存成功后自动执行审核过程, 单据保存后立即提示打印, 经办人默认为当前操作员, 授权码) "
        "VALUES ('False', 'False', 'False', 'False', 'False', ?)",
        {code}));
    conn.Execute(db::Sql(
        "INSERT INTO 用户管理 (用户名, 密码, 禁用, 授权码) VALUES ('admin', ?, 'False', ?)",
        {hash, code}));
  });
}

void ResetPassword(db::Connection& conn, const std::string& code, const std::string& name,
                   const std::string& password, HashCost cost) {
  // Execute returns the number of rows changed. Zero means no operator of that name in that
  // account.
  long n = conn.Execute(db::Sql("UPDATE 用户管理 SET 密码=? WHERE 授权码=? AND 用户名=?",
                                {HashPassword(password, cost), code, name}));
  if (n == 0) throw AccountError("account " + code + " has no operator " + name);
}

}  // namespace sb::session
