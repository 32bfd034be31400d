#include "documents/stock_check.h"

namespace sb::documents {

std::vector<Shortage> FindShortages(db::Connection&, const std::string&, const std::string&,
                                    const std::vector<Line>&) {
  return {};
}
std::string ShortageText(const std::vector<Shortage>&) { return ""; }
bool CheckStock(session::Library&, const std::string&, const std::vector<Line>&) { return true; }

}  // namespace sb::documents
