-- Redefines: nothing. Sets the avatars bucket's accepted types and size.
--
-- The bucket is public and its objects are served with the type their uploader named, so a page of
-- HTML or an SVG image with script uploaded as a picture would be served as such from the project's
-- own origin. Storage refuses an upload of any other type than the four pictures the page takes,
-- and any larger than the page's bound (10 MiB), by the bucket's own settings.

update storage.buckets
   set allowed_mime_types = array['image/png', 'image/jpeg', 'image/gif', 'image/webp'],
       file_size_limit = 10485760,
       updated_at = now()
 where id = 'avatars';
