# Service profile: every setting supplied with a build of the client.
# The client compiles the chosen profile in (cmake -DQZ_PROFILE=path); the local
# stand-in service reads the same file at start. Format: key = value, '#' comments.
# This demo profile points every host at this computer.

# Back-end hosts (host:port)
discovery_host        = 127.0.0.1:8006
second_node_host      = 127.0.0.1:8005
account_service_host  = 127.0.0.1:8000
banner_host           = 127.0.0.1:8006

# Addresses opened by the login window's buttons
website_url           = http://127.0.0.1:8000/qzclient168/index.htm
support_chat_url      = http://127.0.0.1:8000/qzclient168/support.htm

# Digest constants shared with the service
login_user_salt       = qzus
login_pass_salt       = qzpas
viewstr_drop          = 7
session_salt_a        = sessqza
session_salt_b        = sessqzb
checkcode_salt        = 168

# Scrambled line addresses: one swap-and-decode round per width, in order
address_round_widths  = 3,2,4

# Scrambled passwords: plain base64 passes, then one swap-and-decode round per
# width; before the round at password_prefix_round (0-based) the first
# password_prefix_length characters are discarded
password_base64_passes = 2
password_round_widths  = 2,3,2
password_prefix_round  = 1
password_prefix_length = 5
