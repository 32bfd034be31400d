// The date dialog 日期选择: one month calendar, MonthView1; a click on a
// date keeps it as "YYYY-MM-DD" text in the session and closes the dialog.
#pragma once

#include <string>

#include "platform/forms/dialog.h"

namespace sb::session { class Library; }

namespace sb::sheets {

class 日期选择 : public forms::Dialog {
 public:
  explicit 日期选择(session::Library& lib);

  // The last date clicked, "YYYY-MM-DD"; empty before the first click.
  const std::string& PickedDate() const { return picked_; }

 protected:
  void Bind(forms::Form& me) override;

 private:
  std::string picked_;
};

}  // namespace sb::sheets
