#include "documents/print.h"

namespace sb::documents {

void PrintDocument(session::Library&, std::string_view) {}

}  // namespace sb::documents
