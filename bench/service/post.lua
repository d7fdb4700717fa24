-- POSTs one encrypted query record or list (the file in ZOK_QUERY) to /v1/search.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/octet-stream"
local f = assert(io.open(os.getenv("ZOK_QUERY"), "rb"))
wrk.body = f:read("*a")
f:close()
