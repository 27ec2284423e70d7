/*
 * Builds the page's policy from fixed directives and a script-src list that grows by one hash when
 * a bridge script is given. The hash covers the exact bytes passed in, so they must equal the
 * inlined text, or the browser refuses the script.
 */
#include "platform/page_policy.h"

#include <sodium.h>

namespace qv::platform {

std::string script_hash_source(std::string_view script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  // For the 32-byte digest this is 45: 44 characters of padded base64 and the NUL.
  const std::size_t size = sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), out.size(), digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminating NUL
  return "sha256-" + out;
}

std::string page_content_security_policy(std::string_view article_bridge_script) {
  std::string scripts = "script-src 'self'";
  if (!article_bridge_script.empty()) scripts += " '" + script_hash_source(article_bridge_script) + "'";
  return "default-src 'self'; " + scripts +
         "; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' asset: pdffile: data: blob: http: https:; "
         "media-src 'self' asset: pdffile: blob: http://127.0.0.1:*; "
         "font-src 'self' data:; connect-src 'self' asset: pdffile:; worker-src 'self' blob:; "
         "frame-src https://www.youtube.com; object-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace qv::platform
