// PNG decoding for the window icon, with gdk-pixbuf.

#include "png.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace tovik::platform::gtk {

std::optional<RgbaImage> decode_png(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return std::nullopt;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                               png.size(), nullptr);
  // Closed in every case: it finishes the picture, or ends the loader after a failure.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* decoded = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<RgbaImage> image;
  if (decoded != nullptr && gdk_pixbuf_get_bits_per_sample(decoded) == 8 &&
      gdk_pixbuf_get_colorspace(decoded) == GDK_COLORSPACE_RGB) {
    // Every picture leaves here with an alpha channel: four bytes a pixel, rows packed.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
    if (rgba != nullptr) {
      const int width = gdk_pixbuf_get_width(rgba);
      const int height = gdk_pixbuf_get_height(rgba);
      const int stride = gdk_pixbuf_get_rowstride(rgba);
      const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
      RgbaImage out;
      out.width = static_cast<std::uint32_t>(width);
      out.height = static_cast<std::uint32_t>(height);
      out.rgba.resize(std::size_t{out.width} * out.height * 4);
      for (int row = 0; row < height; ++row) {
        std::memcpy(out.rgba.data() + std::size_t{out.width} * 4 * row,
                    pixels + std::size_t(stride) * row, std::size_t{out.width} * 4);
      }
      image = std::move(out);
      g_object_unref(rgba);
    }
  }
  g_object_unref(loader);
  return image;
}

}  // namespace tovik::platform::gtk
