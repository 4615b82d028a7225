-- The outbound HTTP client a hosted project offers as its `http` extension:
-- the same schema, answer type and call names (extensions.http_get,
-- extensions.http_set_curlopt), written in PL/Python here. Only GET; no
-- redirects are followed, no proxy is used, like the extension's defaults.

create extension if not exists plpython3u;
create schema if not exists extensions;
grant usage on schema extensions to anon, authenticated, service_role;

create type extensions.http_header as (field character varying, value character varying);
create type extensions.http_response as (
  status       integer,
  content_type character varying,
  headers      extensions.http_header[],
  content      character varying
);

-- Only the time limits are honoured; they last for the session, as with the extension.
create function extensions.http_set_curlopt(curlopt character varying, value character varying)
  returns boolean
  language plpython3u
as $$
if curlopt not in ('CURLOPT_TIMEOUT', 'CURLOPT_TIMEOUT_MS'):
    plpy.error('curl option not supported: %s' % curlopt)
n = float(value)
GD['http_timeout_s'] = n / 1000.0 if curlopt == 'CURLOPT_TIMEOUT_MS' else n
return True
$$;

create function extensions.http_reset_curlopt()
  returns boolean
  language plpython3u
as $$
GD.pop('http_timeout_s', None)
return True
$$;

create function extensions.http_get(uri character varying)
  returns extensions.http_response
  language plpython3u
as $$
import urllib.request
import urllib.error

class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        return None

if not (uri.startswith('http://') or uri.startswith('https://')):
    plpy.error('unsupported address: %s' % uri)
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}), NoRedirect())
request = urllib.request.Request(uri, method='GET', headers={'Accept': 'application/json', 'User-Agent': 'zorva-backend'})
timeout = GD.get('http_timeout_s', 5.0)
try:
    response = opener.open(request, timeout=timeout)
except urllib.error.HTTPError as error:
    response = error
except Exception as error:
    plpy.error('Could not reach %s: %s' % (uri, error))
try:
    body = response.read()
except Exception as error:
    plpy.error('Could not read %s: %s' % (uri, error))
headers = [{'field': k, 'value': v} for k, v in response.headers.items()]
return {
    'status': response.status if hasattr(response, 'status') else response.code,
    'content_type': response.headers.get('Content-Type'),
    'headers': headers,
    'content': body.decode('utf-8', 'replace'),
}
$$;

-- Outbound requests are the backend's own: no API role may make them.
revoke all on function extensions.http_get(character varying) from public;
revoke all on function extensions.http_set_curlopt(character varying, character varying) from public;
revoke all on function extensions.http_reset_curlopt() from public;
