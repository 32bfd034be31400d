// What the product list and the product dialog ask of the picture service:
// the addresses of a product's picture and picture pages, and the upload of
// a picture file the user chooses.
#pragma once

#include <string>

namespace sb::session { class Library; }

namespace sb::masterdata {

// The product's stored picture, made new with the time so no cached copy
// shows.
std::string PictureAddress(session::Library& lib, const std::string& number);
// The page that shows the product's picture, and the one that deletes it.
std::string PicturePageAddress(session::Library& lib, const std::string& number);
std::string PictureDeleteAddress(session::Library& lib, const std::string& number);
// Lets the user choose a picture file and uploads it as the product's
// picture; tells the user how it went. Returns whether it was stored.
bool UploadProductPicture(session::Library& lib, const std::string& number);

}  // namespace sb::masterdata
